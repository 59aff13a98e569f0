// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves a BaseModel on a pseudo-terminal, the stand-in for the base's
// serial cable.
//
// A pseudo-terminal carries bytes, not bit timing, so the line rate is
// taken from the terminal settings: on Linux the master side reads the
// termios the program set on the slave (speed included), so every chunk the
// program writes is handed to the model with the speed the program's port
// is set to at that moment, and every answer is delivered as the program's
// current speed would hear it (noise when the speeds differ). With
// `ignoreLineRate` the server assumes the program follows the protocol and
// always uses the model's own rate.
//
// The server keeps one descriptor of the slave open itself, so the master
// never sees a hang-up while the program closes and reopens the port (it
// does so at every speed change), and so the slave starts in raw mode.

#include <QByteArray>
#include <QString>

class QSocketNotifier;

namespace basesim {

class BaseModel;

class PtyServer {
public:
    explicit PtyServer(BaseModel &model);
    ~PtyServer();

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }
    void setIgnoreLineRate(bool on) { m_ignoreLineRate = on; }

    // The speed the program's side of the line is set to (0 if unknown).
    int hostBaud(bool input) const;

private:
    void onReadable();
    void onWritable();
    void send(const QByteArray &bytes);

    BaseModel &m_model;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    bool m_ignoreLineRate = false;
    QByteArray m_pending;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
};

} // namespace basesim
