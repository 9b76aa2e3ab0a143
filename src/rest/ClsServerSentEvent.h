// One server-sent event (the text/event-stream format of the HTML standard)
// split into its event name, data, id and retry time. It keeps no
// connection: the REST component delivers the texts.
#pragma once

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class XString;

class ClsServerSentEvent : public ClsBase {
public:
    static constexpr int kClassNumber = 140;

    static ClsServerSentEvent* createNewCls();
    ~ClsServerSentEvent() override;

    // The getters copy the fields without the lock.
    void get_Data(XString& out);
    void get_EventName(XString& out);
    void get_LastEventId(XString& out);
    int get_Retry() const { return m_retry; }

    // Always true.
    bool LoadEvent(XString& eventText);
    void loadEventUtf8(const char* text, unsigned n);

private:
    ClsServerSentEvent();

    StringBuffer m_eventName;
    StringBuffer m_data;
    StringBuffer m_lastEventId;
    int m_retry = 0;
};
