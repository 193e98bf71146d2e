#pragma once

#include <string>

#include "bridge/VLMPlugin.h"

namespace velmora::testing {

// A plugin for tests and benchmarks.
//   echo        -> OK with argument 0 (null when missing)
//   echoAsync   -> the same, answered from the background pool
//   fail        -> ERROR with argument 0
//   keep        -> two OK results with keep-callback set, then a final one without
//   silent      -> no result
// Thread rules: actions on the main thread; echoAsync answers from a pool thread.
class EchoPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override;

    void echo(const VLMInvokedUrlCommand& command);
    void echoAsync(const VLMInvokedUrlCommand& command);
    void fail(const VLMInvokedUrlCommand& command);
    void keep(const VLMInvokedUrlCommand& command);
    void silent(const VLMInvokedUrlCommand& command);

    int calls = 0;
};

}  // namespace velmora::testing
