/*
 * Keeps passwords in the desktop keyring through Qt Keychain. Read, write and remove each build a
 * job for service_ keyed by the account, run it to its end in finish, and turn its error into a
 * PasswordKeyring answer. All of this runs on the application's thread, which a worker's call
 * waits for.
 */
#include "ui/desktop/SecretServiceKeyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <functional>

namespace tarnwick {

namespace {

// Qt Keychain's jobs answer through the event loop of the thread that made
// them; workers hand their call to the application's thread and wait.
void onApplicationThread(const std::function<void()>& call)
{
    QCoreApplication* application = QCoreApplication::instance();
    // With no application, or when already on its thread, the call runs at once. Otherwise the
    // worker blocks until the call is done, so the locals captured by reference stay alive.
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}

}  // namespace

SecretServiceKeyring::SecretServiceKeyring(QString service) : service_(std::move(service)) {}

PasswordKeyring::Answer SecretServiceKeyring::finish(QKeychain::Job& job)
{
    // Without an application no event loop can deliver the job's finished signal.
    if (!QCoreApplication::instance())
        return Answer::unavailable;
    bool ended = false;
    QEventLoop loop;
    // The flag catches a job that finishes inside start(); without it, exec would wait for a
    // signal that has already gone.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // The job lives on the caller's stack, so Qt Keychain must not delete it.
    job.setAutoDelete(false);
    job.start();
    if (!ended)
        loop.exec();
    // Denied access and the user refusing the prompt both count as refused.
    switch (job.error()) {
    case QKeychain::NoError: return Answer::done;
    case QKeychain::EntryNotFound: return Answer::notFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return Answer::refused;
    default:
        // No Secret Service on the bus, or no bus at all.
        return Answer::unavailable;
    }
}

PasswordKeyring::Answer SecretServiceKeyring::read(const std::string& account, std::string& password)
{
    Answer answer = Answer::unavailable;
    onApplicationThread([&] {
        QKeychain::ReadPasswordJob job(service_);
        job.setKey(QString::fromStdString(account));
        answer = finish(job);
        // The password is set only on done; on any other answer the caller's string stays as it
        // was.
        if (answer == Answer::done)
            password = job.textData().toStdString();
    });
    return answer;
}

PasswordKeyring::Answer SecretServiceKeyring::write(const std::string& account, const std::string& password)
{
    Answer answer = Answer::unavailable;
    onApplicationThread([&] {
        QKeychain::WritePasswordJob job(service_);
        job.setKey(QString::fromStdString(account));
        job.setTextData(QString::fromStdString(password));
        answer = finish(job);
    });
    return answer;
}

PasswordKeyring::Answer SecretServiceKeyring::remove(const std::string& account)
{
    Answer answer = Answer::unavailable;
    onApplicationThread([&] {
        QKeychain::DeletePasswordJob job(service_);
        job.setKey(QString::fromStdString(account));
        answer = finish(job);
    });
    return answer;
}

}  // namespace tarnwick
