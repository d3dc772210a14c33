/*
 * Implements the base objects, factories and messages, and records what passes through them. A
 * factory enters the shared list when constructed and leaves it when destroyed; InitializeObject
 * then ties a produced object to its factory and owner, and host::InitializeComponent runs its
 * Initialize. One mutex guards the shared records, while message IDs have a critical section of
 * their own. The records hold plain pointers and own nothing they point to.
 */
#include "velora/MoxCore.h"

#include <algorithm>
#include <mutex>

namespace velora {
namespace {

// The host's bookkeeping: announced factories and what tests may observe.
struct HostState {
    std::mutex lock;
    std::vector<CObjectFactory*> factories;
    std::vector<host::FactoryEvent> factoryEvents;
    std::vector<host::InitializeObjectCall> initializeCalls;
    std::vector<host::ReceiverCall> receiverCalls;
    CMessage* defaultReply = nullptr;
};

HostState& State() {
    // Built on first use, so a factory that is itself a static object can register whatever the
    // initialisation order. The state is complete before such a factory's constructor ends.
    static HostState state;
    return state;
}

struct MessageIdLockInit {
    MessageIdLockInit() { InitializeCriticalSection(&CMessage::m_MsgIdLock); }
    ~MessageIdLockInit() { DeleteCriticalSection(&CMessage::m_MsgIdLock); }
};

} // namespace

CRITICAL_SECTION CMessage::m_MsgIdLock;
int CMessage::s_LastMessageId = 1;
// Initialises the lock during this module's static initialisation and deletes it at static
// destruction. A CMessage can be constructed only between the two, because its constructor enters
// the lock.
static MessageIdLockInit s_messageIdLockInit;

CBaseObject::CBaseObject(const char* name) : m_Name(name ? name : "") {}
CBaseObject::~CBaseObject() = default;
void CBaseObject::BaseInitialize(CObjectFactory* factory) { m_pFactory = factory; }
void CBaseObject::Initialize() {}
CMessage* CBaseObject::MessageReceiver(CMessage*) { return nullptr; }

CComponent::CComponent(const char* name) : CBaseObject(name) {}
CComponent::~CComponent() = default;
void CComponent::BaseInitialize(CObjectFactory* factory) { CBaseObject::BaseInitialize(factory); }

CMessage* CComponent::MessageReceiver(CMessage* message) {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Null messages are recorded too. The reply is the shared pointer last set, so its owner must
    // keep it alive while it can be handed out.
    state.receiverCalls.push_back({this, message});
    return state.defaultReply;
}

CObjectFactory::CObjectFactory(const char* className, const char* kind, bool flag, short first,
                               short second, const char* description, const char* usageNotes)
    : m_ClassName(className ? className : ""), m_Kind(kind ? kind : ""),
      m_Description(description ? description : ""), m_UsageNotes(usageNotes ? usageNotes : ""),
      m_Flag(flag), m_First(first), m_Second(second) {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Only the base part exists at this point, yet other threads can already find the factory, so
    // virtual calls on it must wait until construction is complete.
    state.factories.push_back(this);
    state.factoryEvents.push_back({true, m_ClassName});
}

CObjectFactory::~CObjectFactory() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.factories.erase(std::remove(state.factories.begin(), state.factories.end(), this),
                          state.factories.end());
    state.factoryEvents.push_back({false, m_ClassName});
}

void CObjectFactory::Initialize() {}

void CObjectFactory::InitializeObject(CBaseObject* object, CComponent* owner) {
    {
        HostState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // Recorded before the null check, so a call with a null object is observable as well. The
        // inner scope releases the mutex before the virtual BaseInitialize runs: std::mutex is not
        // recursive, and an override that used a host query would otherwise deadlock.
        state.initializeCalls.push_back({this, object, owner});
    }
    if (!object)
        return;
    object->BaseInitialize(this);
    // Objects that are not components, such as messages, get a factory but no owner.
    if (auto* component = dynamic_cast<CComponent*>(object))
        component->SetOwner(owner);
}

CMessage::CMessage(const char* name) : CBaseObject(name), m_MessageId(0) {
    EnterCriticalSection(&m_MsgIdLock);
    // Read and increment must happen under one lock, or two threads could draw the same ID.
    // Starting from 1, the first message gets 1 and leaves 2 for the next. The copy operations are
    // defaulted and draw nothing.
    m_MessageId = s_LastMessageId++;
    LeaveCriticalSection(&m_MsgIdLock);
}

CMessage::~CMessage() = default;

CExcept::CExcept(const std::string& message, const CComponent* source, const std::string& detail)
    : CBaseObject("CExcept"), m_Message(message), m_pSource(source), m_Detail(detail) {}
CExcept::CExcept(const CExcept& other) = default;
CExcept::~CExcept() = default;
ERRORCODE CExcept::What() const { return ERRORCODE_FAILURE; }
// The pointer is valid only as long as this exception object and its text.
const char* CExcept::WhatAsString() const { return m_Message.c_str(); }
void CExcept::Cleanup() {}

// The host's access to the protected life-cycle operations of its objects.
class HostAccess {
public:
    // Initialize is protected; this class reaches it as a friend of CBaseObject, and the virtual
    // call still selects the derived override.
    static void Initialize(CBaseObject& object) { object.Initialize(); }
};

namespace host {

void InitializeComponent(CBaseObject* object) {
    if (object)
        HostAccess::Initialize(*object);
}

std::vector<CObjectFactory*> Factories() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Returns a copy, so callers iterate without the lock; the factories themselves may still be
    // destroyed meanwhile.
    return state.factories;
}

CObjectFactory* FindFactory(const std::string& className) {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The comparison is exact and case-sensitive. Among factories with the same class name, the
    // one announced first wins.
    for (CObjectFactory* factory : state.factories)
        if (factory->ClassName() == className)
            return factory;
    return nullptr;
}

std::vector<FactoryEvent> FactoryEvents() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.factoryEvents;
}

std::vector<InitializeObjectCall> InitializeObjectCalls() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.initializeCalls;
}

std::vector<ReceiverCall> DefaultReceiverCalls() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.receiverCalls;
}

void SetDefaultReceiverReply(CMessage* reply) {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.defaultReply = reply;
}

void ClearObservations() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The factory list is kept, since it describes live objects rather than observations.
    state.factoryEvents.clear();
    state.initializeCalls.clear();
    state.receiverCalls.clear();
    state.defaultReply = nullptr;
}

} // namespace host
} // namespace velora
