/*
 * Provides connector lookup for graph filters and forwards graph control to a wrapped DirectShow
 * filter. SetIBaseFilter is the one place that changes the wrapped pointer: constructor,
 * destructor and replacement all go through it, which keeps the reference count balanced. Run,
 * Pause and Stop pass on the wrapped filter's own result.
 */
#include "velora/MoxGrph.h"

namespace velora {
namespace {

template <typename Connector>
Connector& ConnectorAt(std::vector<Connector>& connectors, int index) {
    // With two connectors, 0 and 1 pass while -1 and 2 throw; an empty list rejects every index.
    if (index < 0 || static_cast<size_t>(index) >= connectors.size())
        throw CExcept("No such connector", nullptr, std::to_string(index));
    return connectors[static_cast<size_t>(index)];
}

template <typename Connector>
Connector& ConnectorNamed(std::vector<Connector>& connectors, const std::string& name) {
    for (Connector& connector : connectors)
        if (connector.m_Name == name)
            return connector;
    throw CExcept("No such connector", nullptr, name);
}

} // namespace

// CComponent is a virtual base, so the most derived class must initialise it and its name is the
// one that counts.
CFilter::CFilter() : CComponent("Filter") {}
CFilter::~CFilter() = default;
CInlet& CFilter::Inlet(int index) { return ConnectorAt(m_Inlets, index); }
CInlet& CFilter::Inlet(const std::string& name) { return ConnectorNamed(m_Inlets, name); }
COutlet& CFilter::Outlet(int index) { return ConnectorAt(m_Outlets, index); }
COutlet& CFilter::Outlet(const std::string& name) { return ConnectorNamed(m_Outlets, name); }
bool CFilter::IsReadyToExecute() { return true; }
bool CFilter::PostExecute() { return true; }

CDirectShowFilter::CDirectShowFilter(const std::string& filterName, IBaseFilter* filter)
    : CComponent("Filter"), m_FilterName(filterName) {
    SetIBaseFilter(filter);
}

CDirectShowFilter::~CDirectShowFilter() { SetIBaseFilter(nullptr); }

bool CDirectShowFilter::Execute() { return m_pBaseFilter != nullptr; }
void* CDirectShowFilter::GetImplementation() { return m_pBaseFilter; }

HRESULT CDirectShowFilter::Run(double startSeconds) {
    if (!m_pBaseFilter)
        return E_POINTER;
    // REFERENCE_TIME counts units of 100 nanoseconds: 1.5 seconds becomes 15000000.
    return m_pBaseFilter->Run(static_cast<REFERENCE_TIME>(startSeconds * 10000000.0));
}

HRESULT CDirectShowFilter::Pause() { return m_pBaseFilter ? m_pBaseFilter->Pause() : E_POINTER; }
HRESULT CDirectShowFilter::Stop() { return m_pBaseFilter ? m_pBaseFilter->Stop() : E_POINTER; }

void CDirectShowFilter::SetIBaseFilter(IBaseFilter* filter) {
    // The new reference is taken before the old one is released. If the same filter is set again
    // while this object holds its last reference, the count goes 1, 2, 1 and never reaches zero.
    if (filter)
        filter->AddRef();
    IBaseFilter* previous = m_pBaseFilter;
    m_pBaseFilter = filter;
    if (previous)
        previous->Release();
}

} // namespace velora
