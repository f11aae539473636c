// The small modal status dialog through which every exchange with the network queue's
// service runs: it connects (starting the queue program and retrying when nobody answers),
// checks the service with a login, or sends a job packet and waits for its acceptance.
// The render dialog and its Network page use it.
#pragma once

#include "queue/LocalConnection.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class XMLPacket;

class PQueueProgressDialog : public QDialog
{
    Q_OBJECT
public:
    // The waits of an exchange; tests shorten them.
    struct Delays
    {
        int loginMs = 1000;          // after the pipe connected, before the login
        int replyTimeoutMs = 30000;  // for the login reply
        int retryMs = 5000;          // after the queue program was started
    };
    static constexpr int maxAttempts = 3;
    static constexpr int lowestProtocolVersion = 5;

    PQueueProgressDialog(LocalConnection *connection, const QString &queueProgram, QWidget *parent = nullptr);
    ~PQueueProgressDialog() override;

    // True once the service answered the login with a usable protocol and a master.
    bool connectToQueue();
    // Takes the packet over; true once the service accepted the jobs.
    bool sendJob(XMLPacket *packet);

    // The connection now in use: a retry replaces the one given at construction. Null when
    // it has been destroyed.
    LocalConnection *connection() const { return m_connection; }
    int attempts() const { return m_attempts; }
    QString statusText() const;
    QPushButton *closeButton() const { return m_close; }

    static void setDelays(const Delays &delays);
    static Delays delays();
    // The pipe the dialog connects to; an empty name brings the standard one back.
    static void setPipeName(const QString &name);
    static QString pipeName();

signals:
    void statusChanged(const QString &text);

public slots:
    void connected();
    void disconnected(LocalConnection *connection);
    void errorString(const QString &text);
    void xmlPacket(LocalConnection *connection, const XMLPacket *packet);
    void sendQueueLogin();
    void retryConnect();
    void timeout();

private:
    void watch(LocalConnection *connection, bool withConnected);
    void setStatus(const QString &text);
    void fail(const QString &text);
    bool running() const;

    QPointer<LocalConnection> m_connection;
    QString m_program;
    int m_attempts = 0;
    int m_mode = 0;
    // The current connection has reached the service; its loss arrives as a disconnection.
    bool m_reached = false;
    bool m_retryPending = false;
    QTimer *m_timer = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_close = nullptr;
};
