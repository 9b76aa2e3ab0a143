// The URL component: parses a URL and reports its parts as properties.
#pragma once

#include "frame/ClsBase.h"
#include "net/LumvekUrl.h"

class XString;

class ClsUrl : public ClsBase {
public:
    static constexpr int kClassNumber = 24;

    // Null when memory runs out.
    static ClsUrl* createNewCls();
    ~ClsUrl() override;

    // The stored full URL (without the login when it was hidden).
    bool _toString(XString& out) override;

    // Clears every part, then fills what the text yields; the parts found
    // stay readable after a failure.
    bool ParseUrl(XString& url);

    void get_Host(XString& out);
    int get_Port();
    bool get_Ssl();
    // "ipv6", "ipv4" (no letter in the host) or "dns".
    void get_HostType(XString& out);
    void get_Login(XString& out);
    // The result text is marked secure.
    void get_Password(XString& out);
    void get_Path(XString& out);
    void get_PathWithQueryParams(XString& out);
    void get_Query(XString& out);
    void get_Frag(XString& out);

    UrlObject m_url;

private:
    ClsUrl();
};
