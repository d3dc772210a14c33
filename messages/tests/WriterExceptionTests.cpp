// The exported exceptions, built with the module's constructors and thrown
// and caught in this program.
#include "velora/WriterExceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace velora {
namespace {

// An empty fixture; each typed test reads its exception class and expected name from TypeParam.
template <typename Exception> class WriterException : public ::testing::Test {};

// Pairs a class with the name text it must carry, spelled out apart from the code under test.
struct SampleBufferExceeded {
    using Type = CSampleBufferExceeded;
    static constexpr const char* kName = "CSampleBufferExceeded";
};
struct BadCopy {
    using Type = BadCopyOverSmartPointer;
    static constexpr const char* kName = "BadCopyOverSmartPointer";
};
using Exceptions = ::testing::Types<SampleBufferExceeded, BadCopy>;
TYPED_TEST_SUITE(WriterException, Exceptions);

TYPED_TEST(WriterException, DefaultConstructedHasEmptyTextsNoSourceAndItsClassName) {
    typename TypeParam::Type exception;
    EXPECT_EQ(TypeParam::kName, exception.m_Name);
    EXPECT_EQ("", exception.MessageText());
    EXPECT_EQ(nullptr, exception.GetSource());
    EXPECT_EQ("", exception.GetDetail());
}

TYPED_TEST(WriterException, KeepsMessageAndSourceWithAnEmptyDetail) {
    CComponent source("source");
    // The source is declared first and so outlives the exception, which must hand back the very
    // same pointer.
    typename TypeParam::Type exception("buffer too small", &source);
    EXPECT_EQ(TypeParam::kName, exception.m_Name);
    EXPECT_EQ("buffer too small", exception.MessageText());
    EXPECT_STREQ("buffer too small", exception.WhatAsString());
    EXPECT_EQ(&source, exception.GetSource());
    EXPECT_EQ("", exception.GetDetail());
    exception.Initialize();
    EXPECT_EQ(TypeParam::kName, exception.m_Name) << "Initialize does nothing";
}

TYPED_TEST(WriterException, CopyKeepsTheNameTextOfItsSource) {
    CComponent source("source");
    typename TypeParam::Type original("text", &source);
    // A name unlike the class name tells a copied m_Name from one the constructor set anew.
    original.m_Name = "renamed";
    typename TypeParam::Type copy(original);
    EXPECT_EQ("renamed", copy.m_Name);
    EXPECT_EQ("text", copy.MessageText());
    EXPECT_EQ(&source, copy.GetSource());
}

// Throws three times, each time caught through a type further up the chain. The dynamic_cast shows
// that catching by base reference keeps the full object and that its run-time type is recognised
// here.
TYPED_TEST(WriterException, ThrownByValueIsCaughtAsItselfAsCExceptAndAsCBaseObject) {
    using Exception = typename TypeParam::Type;
    CComponent source("source");
    try {
        throw Exception("as itself", &source);
    } catch (const Exception& caught) {
        EXPECT_EQ("as itself", caught.MessageText());
        EXPECT_EQ(TypeParam::kName, caught.m_Name);
    }
    try {
        throw Exception("as CExcept", &source);
    } catch (const CExcept& caught) {
        EXPECT_EQ("as CExcept", caught.MessageText());
        EXPECT_EQ(&source, caught.GetSource());
        EXPECT_NE(nullptr, dynamic_cast<const Exception*>(&caught));
    }
    try {
        // No source is passed, so the default null applies; only name and type are checked through
        // this base.
        throw Exception("as CBaseObject");
    } catch (const CBaseObject& caught) {
        EXPECT_EQ(TypeParam::kName, caught.m_Name);
        EXPECT_NE(nullptr, dynamic_cast<const Exception*>(&caught));
    }
}

TEST(WriterExceptions, OneIsNotCaughtAsTheOther) {
    bool caughtAsCExcept = false;
    try {
        // When the inner handler does not match, the exception goes on to the outer one, which
        // sets the flag. A wrong match would be reported and would also leave the flag false.
        try {
            throw CSampleBufferExceeded("x");
        } catch (const BadCopyOverSmartPointer&) {
            ADD_FAILURE() << "caught as the other class";
        }
    } catch (const CExcept&) {
        caughtAsCExcept = true;
    }
    EXPECT_TRUE(caughtAsCExcept);
}

} // namespace
} // namespace velora
