#pragma once
// A file written whole or not at all. The bytes go to a new file beside the target, every write,
// the flush to disk and the close are checked, and only then is the new file renamed over the
// target; on any failure the new file is removed and the target stays as it was. A reader never
// sees a half-written file, and a full disk never leaves an empty or truncated one behind.
//
// The target's permissions are kept; a new target gets 0666 less the umask, or 0600 when asked.
// A symbolic link is followed: the file it names is replaced, the link stays.
//
// Every failure is passed, with the file's name and the reason, to the failure reporter (one for
// the process; qWarning until one is set), which may be called on any thread that writes a file.
//
// One instance belongs to one thread at a time.

#include <QByteArray>
#include <QString>

#include <functional>

class TSafeFile {
public:
    enum class Create {
        Default,    // a new file gets 0666 less the umask
        OwnerOnly,  // a new file gets 0600; an existing one keeps its own mode
    };

    explicit TSafeFile(QString fileName, Create create = Create::Default);
    ~TSafeFile();  // an uncommitted file is thrown away
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    // Open, then Write any number of times, then Commit; each returns false once anything failed,
    // and the first failure's reason stays in ErrorText.
    bool Open();
    bool Write(const QByteArray& bytes);
    bool Commit();
    void Cancel();  // throws the new file away; the target is untouched
    bool IsOpen() const { return m_fd >= 0; }
    const QString& ErrorText() const { return m_error; }

    // The whole content in one call. On failure *error (when given) holds the reason.
    static bool WriteWhole(const QString& fileName, const QByteArray& bytes, Create create = Create::Default,
                           QString* error = nullptr);

    // A copy of source, made whole or not at all (a failure to read source counts as a failure).
    static bool CopyWhole(const QString& source, const QString& fileName, Create create = Create::Default,
                          QString* error = nullptr);

    // Where a write can fail; tests make a step fail with an errno of their choice.
    enum class Step { Create, Write, Sync, Close, Rename };
    using FaultHook = std::function<int(Step step, const QString& fileName)>;  // 0: no fault
    static void SetFaultHook(FaultHook hook);                                  // empty: none

    using FailureReporter = std::function<void(const QString& fileName, const QString& reason)>;
    static void SetFailureReporter(FailureReporter reporter);  // empty: qWarning

private:
    bool Fail(const QString& reason);
    bool FailErrno(const char* what, int error);
    void Discard();

    QString m_fileName;  // as given, for the reports
    QString m_target;    // the file actually replaced (a link followed)
    QString m_tempName;
    Create m_create;
    int m_fd = -1;
    bool m_failed = false;
    QString m_error;
};
