// Core object model of the host framework (MoxCore.mox): base objects,
// components, factories, messages and the host exception.
#pragma once

#include <windows.h>

#include <string>
#include <typeinfo>
#include <vector>

#ifdef VELORA_CORE_BUILD
#define VELORA_CORE_API __declspec(dllexport)
#else
#define VELORA_CORE_API __declspec(dllimport)
#endif

namespace velora {

class CBaseObject;
class CComponent;
class CMessage;
class HostAccess;
class CObjectFactory;

namespace host {
// Completes a new object's life-cycle start: the host calls each object's
// Initialize() once, after the factory produced it and before it is used.
VELORA_CORE_API void InitializeComponent(CBaseObject* object);
} // namespace host

class VELORA_CORE_API CBaseObject {
public:
    explicit CBaseObject(const char* name);
    CBaseObject(const CBaseObject&) = default;
    CBaseObject& operator=(const CBaseObject&) = default;
    virtual ~CBaseObject();
    virtual void BaseInitialize(CObjectFactory* factory);

protected:
    virtual void Initialize();

public:
    virtual CMessage* MessageReceiver(CMessage* message);

    const std::string& GetName() const { return m_Name; }
    CObjectFactory* GetFactory() const { return m_pFactory; }

    std::string m_Name;

protected:
    CObjectFactory* m_pFactory = nullptr;

    friend class HostAccess;
};

class VELORA_CORE_API CComponent : public CBaseObject {
public:
    explicit CComponent(const char* name);
    ~CComponent() override;
    void BaseInitialize(CObjectFactory* factory) override;
    // The default receiver: every message a component does not handle itself.
    CMessage* MessageReceiver(CMessage* message) override;

    CComponent* GetOwner() const { return m_pOwner; }
    void SetOwner(CComponent* owner) { m_pOwner = owner; }

private:
    CComponent* m_pOwner = nullptr;
};

class VELORA_CORE_API CObjectFactory {
public:
    CObjectFactory(const char* className, const char* kind, bool flag, short first, short second,
                   const char* description, const char* usageNotes);
    CObjectFactory(const CObjectFactory&) = delete;
    CObjectFactory& operator=(const CObjectFactory&) = delete;
    virtual ~CObjectFactory();
    virtual void Initialize();
    virtual CBaseObject* CreateObject(CComponent* owner) = 0;
    virtual const std::type_info& GetObjectType() = 0;

    // Completes the host's set-up of an object that CreateObject produced.
    void InitializeObject(CBaseObject* object, CComponent* owner);

    const std::string& ClassName() const { return m_ClassName; }
    const std::string& Kind() const { return m_Kind; }
    const std::string& Description() const { return m_Description; }
    const std::string& UsageNotes() const { return m_UsageNotes; }
    bool Flag() const { return m_Flag; }
    short FirstNumber() const { return m_First; }
    short SecondNumber() const { return m_Second; }

    // Set by each per-class factory: a class constant and the object size,
    // 32 bits each in 32-bit and 64-bit hosts alike.
    unsigned long m_ClassConstant = 0;
    unsigned long m_ObjectSize = 0;
    static_assert(sizeof(m_ClassConstant) == 4 && sizeof(m_ObjectSize) == 4);

private:
    std::string m_ClassName;
    std::string m_Kind;
    std::string m_Description;
    std::string m_UsageNotes;
    bool m_Flag;
    short m_First;
    short m_Second;
};

class VELORA_CORE_API CMessage : public CBaseObject {
public:
    explicit CMessage(const char* name);
    CMessage(const CMessage&) = default;
    CMessage& operator=(const CMessage&) = default;
    ~CMessage() override;

    int GetMessageId() const { return m_MessageId; }

    static CRITICAL_SECTION m_MsgIdLock;
    static int s_LastMessageId;

private:
    int m_MessageId;
};

enum ERRORCODE { ERRORCODE_NONE = 0, ERRORCODE_FAILURE = 1 };

// A host exception. Its message is a fixed text that callers may compare (a
// writer's load failure: its catalogue's text as it stands); the detail says
// more for people, such as the cause and the remedy.
class VELORA_CORE_API CExcept : public CBaseObject {
public:
    CExcept(const std::string& message, const CComponent* source, const std::string& detail);
    CExcept(const CExcept& other);
    ~CExcept() override;
    virtual ERRORCODE What() const;
    virtual const char* WhatAsString() const;
    virtual void Cleanup();

    const std::string& MessageText() const { return m_Message; }
    const CComponent* GetSource() const { return m_pSource; }
    const std::string& GetDetail() const { return m_Detail; }

private:
    std::string m_Message;
    const CComponent* m_pSource;
    std::string m_Detail;
};

// What the host lets its users, the demo and the tests see of its bookkeeping.
namespace host {

VELORA_CORE_API std::vector<CObjectFactory*> Factories();
VELORA_CORE_API CObjectFactory* FindFactory(const std::string& className);

struct FactoryEvent {
    bool announced; // true: announced by construction; false: withdrawn
    std::string className;
};
VELORA_CORE_API std::vector<FactoryEvent> FactoryEvents();

struct InitializeObjectCall {
    CObjectFactory* factory;
    CBaseObject* object;
    CComponent* owner;
};
VELORA_CORE_API std::vector<InitializeObjectCall> InitializeObjectCalls();

struct ReceiverCall {
    const CComponent* component;
    CMessage* message;
};
// Calls of CComponent::MessageReceiver, and the reply it gives (null unless set).
VELORA_CORE_API std::vector<ReceiverCall> DefaultReceiverCalls();
VELORA_CORE_API void SetDefaultReceiverReply(CMessage* reply);

VELORA_CORE_API void ClearObservations();

} // namespace host
} // namespace velora
