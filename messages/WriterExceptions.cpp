/*
 * Builds two exceptions that differ only in type and name text and pass message, source and an
 * empty detail on to CExcept.
 */
#include "velora/WriterExceptions.h"

namespace velora {

CSampleBufferExceeded::CSampleBufferExceeded(const std::string& message, const CComponent* source)
    : CExcept(message, source, "") {
    // Set after the CExcept constructor has run, so it replaces a name the base may have given;
    // the defaulted copy does not run this.
    m_Name = "CSampleBufferExceeded";
}
CSampleBufferExceeded::CSampleBufferExceeded(const CSampleBufferExceeded& other) = default;
CSampleBufferExceeded::~CSampleBufferExceeded() = default;
void CSampleBufferExceeded::Initialize() {}

BadCopyOverSmartPointer::BadCopyOverSmartPointer(const std::string& message,
                                                 const CComponent* source)
    : CExcept(message, source, "") {
    m_Name = "BadCopyOverSmartPointer";
}
BadCopyOverSmartPointer::BadCopyOverSmartPointer(const BadCopyOverSmartPointer& other) = default;
BadCopyOverSmartPointer::~BadCopyOverSmartPointer() = default;
void BadCopyOverSmartPointer::Initialize() {}

} // namespace velora
