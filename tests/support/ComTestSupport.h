// Support for tests that drive writers against the encoder-filter fixture.
#pragma once

#include "ComApartment.h"
#include "EncoderFixture.h"
#include "MachineRegistration.h"

#include <gtest/gtest.h>

#include <optional>

namespace velora::test {

// Joins the multithreaded apartment for the scope of the object.
class ComApartment : public velora::ComApartment {
public:
    ComApartment() : velora::ComApartment(COINIT_MULTITHREADED) {}
};

// Registers the encoder-filter fixture under the writer GUIDs (idempotent),
// joins a COM apartment and resets the fixture's behaviour and records. The
// COM runtime looks classes up in the real HKEY_LOCAL_MACHINE, not in a
// sandbox, so the registration found there is put back when the test ends
// (and such tests take the machine registry's resource lock).
class EncoderFixtureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::optional<MachineRegistrationSnapshot> m_found;
    std::optional<ComApartment> m_com;
};

} // namespace velora::test
