/*
 * Loads the module for a test and creates objects through a factory looked up by class name;
 * objects that run the module's code must be destroyed before the LoadedModule lets go of it.
 */
#include "ModuleUnderTest.h"

#include <gtest/gtest.h>

namespace velora::test {

LoadedModule::LoadedModule() : m_handle(LoadLibraryA(kModuleFile)) {
    EXPECT_NE(nullptr, m_handle) << "cannot load " << kModuleFile << ": " << GetLastError();
}

LoadedModule::~LoadedModule() {
    if (m_handle)
        FreeLibrary(m_handle);
}

HostedObject CreateThroughFactory(const std::string& className, CComponent* owner) {
    CObjectFactory* factory = host::FindFactory(className);
    EXPECT_NE(nullptr, factory) << "no factory announced for " << className;
    // The expectation above records the failure but does not stop the function.
    if (!factory)
        return nullptr;
    return HostedObject(factory->CreateObject(owner));
}

CDirectShowFilter& AsFilter(const HostedObject& object) {
    auto* filter = dynamic_cast<CDirectShowFilter*>(object.get());
    EXPECT_NE(nullptr, filter);
    return *filter;
}

} // namespace velora::test
