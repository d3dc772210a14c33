// Graph filters of the host framework (MoxGrph.mox).
#pragma once

#include "velora/MoxCore.h"

#include <strmif.h>

#include <string>
#include <vector>

#ifdef VELORA_GRAPH_BUILD
#define VELORA_GRAPH_API __declspec(dllexport)
#else
#define VELORA_GRAPH_API __declspec(dllimport)
#endif

namespace velora {

class VELORA_GRAPH_API CInlet {
public:
    explicit CInlet(const std::string& name) : m_Name(name) {}
    std::string m_Name;
};

class VELORA_GRAPH_API COutlet {
public:
    explicit COutlet(const std::string& name) : m_Name(name) {}
    std::string m_Name;
};

class VELORA_GRAPH_API CFilter : public virtual CComponent {
public:
    CFilter();
    ~CFilter() override;

    // Connectors; an unknown index or name throws CExcept.
    virtual CInlet& Inlet(int index);
    virtual CInlet& Inlet(const std::string& name);
    virtual COutlet& Outlet(int index);
    virtual COutlet& Outlet(const std::string& name);
    virtual bool Execute() = 0;
    virtual bool IsReadyToExecute();
    virtual bool PostExecute();
    virtual bool QueryFilterFlag() = 0;
    virtual void* GetImplementation() = 0;
    virtual HRESULT Run(double startSeconds) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;

protected:
    std::vector<CInlet> m_Inlets;
    std::vector<COutlet> m_Outlets;
};

// A graph filter whose work is done by a wrapped DirectShow filter.
class VELORA_GRAPH_API CDirectShowFilter : public CFilter {
public:
    CDirectShowFilter(const std::string& filterName, IBaseFilter* filter);
    CDirectShowFilter(const CDirectShowFilter&) = delete;
    CDirectShowFilter& operator=(const CDirectShowFilter&) = delete;
    ~CDirectShowFilter() override;

    bool Execute() override;
    void* GetImplementation() override;
    // Run, Pause and Stop reach the wrapped filter; without one they give E_POINTER.
    HRESULT Run(double startSeconds) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // Holds its own reference to the filter and drops the one it held before.
    void SetIBaseFilter(IBaseFilter* filter);
    IBaseFilter* GetIBaseFilter() const { return m_pBaseFilter; }
    const std::string& GetFilterName() const { return m_FilterName; }

protected:
    std::string m_FilterName;
    IBaseFilter* m_pBaseFilter = nullptr;
};

} // namespace velora
