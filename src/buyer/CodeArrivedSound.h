#pragma once

#include <QByteArray>

namespace vq {

// The built-in voice clip played when a code arrives: RIFF/WAVE, PCM, 2 channels, 22,050 Hz,
// 16 bits, 300,000 bytes of samples. Made by resources/make-code-arrived-sound.sh.
QByteArray codeArrivedSound();

} // namespace vq
