// The module, loaded for the duration of a test, and its writers created the
// way the host creates them: through the factories the module announced.
#pragma once

#include "TestPrelude.h"

#include "velora/MoxGrph.h"

#include <memory>
#include <string>

namespace velora::test {

class LoadedModule {
public:
    LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();
    HMODULE Handle() const { return m_handle; }

private:
    HMODULE m_handle;
};

// A writer as the host holds it: its CComponent part, deleted through the
// virtual destructor.
using HostedObject = std::unique_ptr<CBaseObject>;

// Creates an object through the announced factory of that class; fails the
// test when there is none.
HostedObject CreateThroughFactory(const std::string& className, CComponent* owner = nullptr);

// The graph side of a hosted writer.
CDirectShowFilter& AsFilter(const HostedObject& object);

} // namespace velora::test
