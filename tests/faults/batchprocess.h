#pragma once
// The real verdaks-batch run from a test: a working folder that "nobody" can
// reach with its own copy of the program, and the run's exit and output.

#include "faulttree.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

struct Result {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// A working folder that "nobody" can reach, with its own copy of the
// program (the build folder may be closed to other users).
class Workspace {
public:
    Workspace() {
        ::chmod(faults::native(dir_.path()).constData(), 0755);
        root = dir_.path() + u"/w"_s;
        QDir().mkpath(root);
        ::chmod(faults::native(root).constData(), 0755);
        // The undo journal's folder, open to "nobody" too.
        QDir().mkpath(dir_.path() + u"/data"_s);
        ::chmod(faults::native(dir_.path() + u"/data"_s).constData(), 01777);
        program_ = dir_.path() + u"/verdaks-batch"_s;
        const QString built = qEnvironmentVariable("VERDAKS_BATCH");
        if (!built.isEmpty() && QFile::copy(built, program_))
            QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOther |
                                                QFileDevice::ReadOther | QFileDevice::ExeGroup);
    }
    ~Workspace() {
        // Give back what a test closed, so that the folder can go.
        ::chmod(faults::native(root).constData(), 0755);
        QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (dirs.hasNext())
            ::chmod(faults::native(dirs.next()).constData(), 0755);
    }
    bool ready() const { return QFileInfo(program_).isExecutable(); }

    // Starts the program, as "nobody" when asked (and running as root).
    void start(QProcess& p, const QStringList& args, bool asUser = false) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir_.path());
        env.insert(u"XDG_DATA_HOME"_s, dir_.path() + u"/data"_s);
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        p.setProcessEnvironment(env);
        if (asUser && faults::isRoot()) {
            p.start(u"setpriv"_s, QStringList{u"--reuid=%1"_s.arg(faults::nobodyUid()),
                                              u"--regid=%1"_s.arg(faults::nobodyGid()), u"--clear-groups"_s,
                                              u"--"_s, program_} +
                                      args);
        } else {
            p.start(program_, args);
        }
    }

    // input, when given, is the program's standard input, then closed.
    Result run(const QStringList& args, bool asUser = false, const QByteArray& input = {}) const {
        QProcess p;
        start(p, args, asUser);
        Result r;
        if (p.waitForStarted(30000) && !input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        if (!p.waitForStarted(30000) || !p.waitForFinished(300000)) {
            r.err = p.errorString();
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString path(const QString& rel) const { return root + u'/' + rel; }
    const QString& program() const { return program_; }
    QString root;

private:
    QTemporaryDir dir_;
    QString program_;
};

QString describe(const Result& r) {
    return u"exit %1%2\nstdout:\n%3\nstderr:\n%4"_s.arg(r.exitCode)
        .arg(r.crashed ? u" (crashed)"_s : QString(), r.out, r.err);
}

#define REQUIRE_PROGRAM(ws) \
    if (!(ws).ready())      \
    QSKIP("VERDAKS_BATCH does not name the built verdaks-batch (run through ctest)")

}  // namespace
