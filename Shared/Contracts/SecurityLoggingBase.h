#pragma once

// The security log as its writers see it: the document's logins and logouts
// and the configuration screens' changed settings, one entry per call.

#include <string>

class CSecurityLoggingBase {
public:
    virtual ~CSecurityLoggingBase() = default;
    virtual void Write(std::string text) = 0;
};
