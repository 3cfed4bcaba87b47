/*
 * Carries out TSafeFile's write-then-rename scheme with POSIX calls. Open picks a unique hidden
 * temporary name beside the resolved target and sets its mode; Write loops until every byte is
 * written; Commit syncs, closes and renames, then syncs the directory. Every failure goes through
 * Fail, which discards the temporary file and records only the first reason. A process-wide pair
 * of hooks, guarded by one mutex, lets tests inject errno values at each step and redirects
 * failure reports.
 */
#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Both hooks live in one function-local static, so they exist before the first write and share the
// mutex that guards setting and reading them.
struct Hooks {
    std::mutex lock;
    TSafeFile::FaultHook fault;
    TSafeFile::FailureReporter reporter;
};

Hooks& SharedHooks()
{
    static Hooks hooks;
    return hooks;
}

// The hook is copied under the lock and called outside it, so a hook that sets hooks or writes a
// file itself does not block on the non-recursive mutex.
int InjectedFault(TSafeFile::Step step, const QString& fileName)
{
    TSafeFile::FaultHook hook;
    {
        std::lock_guard guard(SharedHooks().lock);
        hook = SharedHooks().fault;
    }
    return hook ? hook(step, fileName) : 0;
}

void Report(const QString& fileName, const QString& reason)
{
    TSafeFile::FailureReporter reporter;
    {
        std::lock_guard guard(SharedHooks().lock);
        reporter = SharedHooks().reporter;
    }
    if (reporter) {
        reporter(fileName, reason);
    } else {
        qWarning("file %s not written: %s", qUtf8Printable(fileName), qUtf8Printable(reason));
    }
}

QByteArray Native(const QString& name)
{
    return QFile::encodeName(name);
}

}  // namespace

TSafeFile::TSafeFile(QString fileName, Create create) : m_fileName(std::move(fileName)), m_create(create) {}

TSafeFile::~TSafeFile()
{
    Discard();
}

void TSafeFile::SetFaultHook(FaultHook hook)
{
    std::lock_guard guard(SharedHooks().lock);
    SharedHooks().fault = std::move(hook);
}

void TSafeFile::SetFailureReporter(FailureReporter reporter)
{
    std::lock_guard guard(SharedHooks().lock);
    SharedHooks().reporter = std::move(reporter);
}

// Only the first failure is stored and reported; later failures still discard but stay silent.
// Every path returns false so callers can write return Fail(...).
bool TSafeFile::Fail(const QString& reason)
{
    Discard();
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
        Report(m_fileName, reason);
    }
    return false;
}

bool TSafeFile::FailErrno(const char* what, int error)
{
    return Fail(QString::fromLatin1(what) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor and unlinks the temporary file when either is still held. Commit clears
// the name after the rename, so the destructor's Discard never unlinks the renamed target.
void TSafeFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlink(Native(m_tempName).constData());
        m_tempName.clear();
    }
}

void TSafeFile::Cancel()
{
    Discard();
}

bool TSafeFile::Open()
{
    if (m_failed || m_fd >= 0) return false;
    const QFileInfo info(m_fileName);
    // A link that resolves is replaced at its final destination; a dangling link or a plain name
    // is used as given.
    m_target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : m_fileName;
    const QFileInfo target(m_target);
    if (target.exists() && !target.isFile()) return Fail(QStringLiteral("not a regular file"));

    struct stat original {};
    const bool existed = ::stat(Native(m_target).constData(), &original) == 0;

    if (const int fault = InjectedFault(Step::Create, m_fileName)) return FailErrno("create", fault);
    // The new file lies beside the target, so the rename stays within one file system.
    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.';
    // O_EXCL makes a taken name fail with EEXIST, which only triggers another random base-36 name;
    // any other error stops at once. After 100 collisions the open gives up.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString name =
            stem + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        m_fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tempName = name;
        } else if (errno != EEXIST) {
            return FailErrno("create", errno);
        }
    }
    if (m_fd < 0) return Fail(QStringLiteral("create: no free temporary name"));

    // A mode of -1 keeps the 0666-less-umask mode from open. An existing target passes only its
    // permission bits, e.g. st_mode 0100644 becomes 0644.
    int mode = -1;
    if (existed) {
        mode = original.st_mode & 07777;
    } else if (m_create == Create::OwnerOnly) {
        mode = 0600;
    }
    if (mode >= 0 && ::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) return FailErrno("chmod", errno);
    return true;
}

bool TSafeFile::Write(const QByteArray& bytes)
{
    if (m_failed || m_fd < 0) return false;
    if (const int fault = InjectedFault(Step::Write, m_fileName)) return FailErrno("write", fault);
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, at, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return FailErrno("write", errno);
        }
        // A short write is retried; the retry reports why the rest did not fit.
        at += written;
        left -= written;
    }
    return true;
}

bool TSafeFile::Commit()
{
    if (m_failed || m_fd < 0) return false;
    if (const int fault = InjectedFault(Step::Sync, m_fileName)) return FailErrno("fsync", fault);
    // Some file systems only report a full disk when the data reaches it.
    if (::fsync(m_fd) != 0) return FailErrno("fsync", errno);
    // The descriptor is forgotten before close so Discard never closes it a second time. An
    // injected fault takes precedence over close's own errno.
    const int fd = m_fd;
    m_fd = -1;
    int fault = InjectedFault(Step::Close, m_fileName);
    if (::close(fd) != 0 && fault == 0) fault = errno;
    if (fault) return FailErrno("close", fault);
    if ((fault = InjectedFault(Step::Rename, m_fileName)) != 0) return FailErrno("rename", fault);
    if (::rename(Native(m_tempName).constData(), Native(m_target).constData()) != 0)
        return FailErrno("rename", errno);
    m_tempName.clear();

    // The rename itself reaches the disk with the directory; failing that, the old or the new file is
    // there after a crash, both whole, so it is not worth reporting.
    const int dir =
        ::open(Native(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool TSafeFile::WriteWhole(const QString& fileName, const QByteArray& bytes, Create create, QString* error)
{
    TSafeFile file(fileName, create);
    // The && chain stops at the first false; the destructor then discards whatever temporary file
    // was made.
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && error) *error = file.ErrorText();
    return ok;
}

bool TSafeFile::CopyWhole(const QString& source, const QString& fileName, Create create, QString* error)
{
    constexpr qint64 kChunk = 64 * 1024;
    TSafeFile file(fileName, create);
    QFile in(source);
    bool ok = false;
    if (!in.open(QIODevice::ReadOnly)) {
        ok = file.Fail(QStringLiteral("read %1: %2").arg(source, in.errorString()));
    } else if (file.Open()) {
        ok = true;
        // Chunks of up to 64 KiB are copied until the source ends. An empty read with an error set
        // fails the copy, and the first failed Write ends the loop.
        while (ok && !in.atEnd()) {
            const QByteArray chunk = in.read(kChunk);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                ok = file.Fail(QStringLiteral("read %1: %2").arg(source, in.errorString()));
            else
                ok = file.Write(chunk);
        }
        ok = ok && file.Commit();
    }
    if (!ok && error) *error = file.ErrorText();
    return ok;
}
