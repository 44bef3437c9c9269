#include "buyer/CodeArrivedSound.h"

#include <QFile>

// The resource lives in a static library: registering it here keeps the linker from dropping
// it. Q_INIT_RESOURCE declares its function where it is used, so this stays at global scope.
static void registerBuyerResources()
{
    Q_INIT_RESOURCE(buyer);
}

namespace vq {

QByteArray codeArrivedSound()
{
    static const QByteArray clip = [] {
        registerBuyerResources();
        QFile file(QStringLiteral(":/buyer/CodeArrivedSound.wav"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}

} // namespace vq
