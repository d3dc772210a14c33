/*
 * Takes the registration snapshot before registering the fixture, so that teardown, which also
 * runs after a failed set-up, can restore it once COM is left.
 */
#include "ComTestSupport.h"

#include <objbase.h>

namespace velora::test {

void EncoderFixtureTest::SetUp() {
    m_found = MachineRegistrationSnapshot::Take();
    ASSERT_TRUE(m_found) << "cannot read the machine-wide registration";
    ASSERT_EQ(S_OK, fixture::Register());
    m_com.emplace();
    fixture::Reset();
}

void EncoderFixtureTest::TearDown() {
    fixture::Reset();
    m_com.reset();
    if (m_found) {
        EXPECT_EQ(ERROR_SUCCESS, m_found->Restore());
    }
}

} // namespace velora::test
