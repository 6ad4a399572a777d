// Sets TZ (and tzset) for a scope and restores the previous zone. Tests
// that read or show local times run each case in a named zone with it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace tvx::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string saved_;
    bool hadOld_ = false;
};

}  // namespace tvx::test
