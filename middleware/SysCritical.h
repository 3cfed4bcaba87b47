#pragma once
// TSystemCritical keeps the computer from sleeping while active: it holds a logind sleep
// inhibitor ("sleep", "block") taken over the system D-Bus. Without a system bus or logind there is
// nothing to hold and activation quietly does nothing. Main thread only.
class TSystemCritical {
public:
    TSystemCritical() = default;
    ~TSystemCritical();
    TSystemCritical(const TSystemCritical&) = delete;
    TSystemCritical& operator=(const TSystemCritical&) = delete;

    void SetActive(bool active);
    bool Active() const { return m_active; }
    // True while an inhibitor is actually held.
    bool Holding() const { return m_fd >= 0; }

private:
    bool m_active = false;
    int m_fd = -1;
};
