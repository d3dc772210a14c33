#include "ComTestSupport.h"

#include <objbase.h>

namespace velora::test {

ComApartment::ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
ComApartment::~ComApartment() { CoUninitialize(); }

void EncoderFixtureTest::SetUp() {
    ASSERT_EQ(S_OK, fixture::Register());
    m_com.emplace();
    fixture::Reset();
}

void EncoderFixtureTest::TearDown() {
    fixture::Reset();
    m_com.reset();
}

} // namespace velora::test
