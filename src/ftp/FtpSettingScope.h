// Sets a field for the length of a scope and puts the old value back: the
// engine shortens its waits and changes TCP settings this way for one step.
#pragma once

template <typename T>
class FtpSettingScope {
public:
    FtpSettingScope(T& field, const T& value) : m_field(field), m_saved(field) { m_field = value; }
    ~FtpSettingScope() { m_field = m_saved; }
    FtpSettingScope(const FtpSettingScope&) = delete;
    FtpSettingScope& operator=(const FtpSettingScope&) = delete;

private:
    T& m_field;
    T m_saved;
};
