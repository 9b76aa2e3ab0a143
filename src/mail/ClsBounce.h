// The bounce component: runs the bounce classifier over an email, an EML
// file or MIME text and keeps the type, the address that bounced and the
// text judged.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsEmail;

class ClsBounce : public ClsBase {
public:
    static constexpr int kClassNumber = 59;

    // Null when memory runs out.
    static ClsBounce* createNewCls();
    ~ClsBounce() override;

    // True when the classifier ran, whatever the type; false when no email
    // could be had, which also clears the three results.
    bool ExamineEmail(ClsEmail& email);
    bool ExamineEml(XString& path);
    bool ExamineMime(XString& mime);

    // Read without the lock: one aligned int.
    int get_BounceType() const { return m_bounceType; }
    void get_BounceAddress(XString& out);
    void get_BounceData(XString& out);

    // The description of a type; "Undefined" outside 0 to 15.
    static const char* getBounceTypeDescrip(int type);

private:
    ClsBounce();
    bool examineEmail(ClsEmail& email);
    void clearResults();

    int m_bounceType = 0;
    XString m_bounceAddress;
    XString m_bounceData;
};
