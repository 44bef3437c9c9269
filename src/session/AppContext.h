#pragma once

#include "session/ClientConfig.h"

namespace vq {

class Prompts;
class SettingsStore;

// The services every window is given at construction (no singletons for these).
struct AppContext
{
    Prompts *prompts = nullptr;
    SettingsStore *settings = nullptr;
    ClientConfig config;
};

} // namespace vq
