// SPDX-License-Identifier: GPL-3.0-or-later
#include "InMemoryTcpDevice.h"

#include "NetworkConstants.h"

#include <QHostAddress>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <deque>

using namespace WiFiConst;

// One Shared exists per connection, held by the test's object and by every program handle.
struct InMemoryTcpDevice::Shared {
    int state = StateClosed;
    QString error;
    QByteArray incoming;           // the read buffer, at most ReadBufferBytes
    // Fed, waiting for room, in order; a piece with `more` is a far end
    // that keeps sending (asked again once its text is all taken).
    struct Piece {
        QByteArray text;
        std::function<QByteArray()> more;
    };
    std::deque<Piece> onItsWay;
    int64_t headTaken = 0; // of onItsWay.front().text, already in the buffer
    int64_t onItsWayBytes = 0;
    int64_t largestBuffered = 0;
    QByteArray written;
    QList<QByteArray> writes;
    std::function<void(const QByteArray &)> onWrite;
    int connects = 0;
    QString host;
    uint16_t port = 0;
    QStringList forbidden;
    bool announcing = false; // the program's data event is running
    int64_t largestRead = 0;
    bool fedSinceAccept = false;
    bool keepWrites = true;
    int earlyDrops = 0;
    // The handle the program holds (the last one made), whose data event
    // an arrival raises.
    InMemoryTcpDevice *program = nullptr;
    InMemoryTcpDevice *owner = nullptr; // the test's object, with the hooks
};

// Moves waiting bytes into the read buffer until it holds ReadBufferBytes or nothing waits. With
// room for 3 bytes and a 10-byte piece waiting, 3 bytes move, headTaken becomes 3 and 7 stay on
// their way. A plain piece leaves the queue once fully taken. A source piece stays and is asked
// again, and an empty answer removes it.
void InMemoryTcpDevice::fill()
{
    Shared &s = *m_shared;
    while (s.incoming.size() < ReadBufferBytes && !s.onItsWay.empty()) {
        Shared::Piece &head = s.onItsWay.front();
        if (s.headTaken == head.text.size()) {
            // A far end that keeps sending has its next piece ready only now.
            head.text = head.more ? head.more() : QByteArray();
            s.headTaken = 0;
            s.onItsWayBytes += head.text.size();
            if (head.text.isEmpty()) {
                s.onItsWay.pop_front();
                continue;
            }
        }
        const int64_t n = std::min<int64_t>(head.text.size() - s.headTaken, ReadBufferBytes - s.incoming.size());
        s.incoming.append(head.text.constData() + s.headTaken, n);
        s.onItsWayBytes -= n;
        s.headTaken += n;
        if (s.headTaken == head.text.size() && !head.more) {
            s.onItsWay.pop_front();
            s.headTaken = 0;
        }
    }
    // Records the fullest the buffer has been.
    s.largestBuffered = std::max<int64_t>(s.largestBuffered, s.incoming.size());
}

// Pending sources are dropped too, so a far end that kept sending stops.
void InMemoryTcpDevice::dropUnread()
{
    Shared &s = *m_shared;
    s.incoming.clear();
    s.onItsWay.clear();
    s.headTaken = 0;
    s.onItsWayBytes = 0;
}

// This constructor makes the test's object, which carries the hooks. The private one makes program
// handles, and the newest of those is the one whose data event arrivals raise.
InMemoryTcpDevice::InMemoryTcpDevice()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

InMemoryTcpDevice::InMemoryTcpDevice(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
    m_shared->program = this;
}

InMemoryTcpDevice::~InMemoryTcpDevice()
{
    // Each pointer is cleared only if it still names this object, so destroying an older handle
    // leaves a newer one registered.
    if (m_shared->program == this)
        m_shared->program = nullptr;
    if (m_shared->owner == this)
        m_shared->owner = nullptr;
}

std::unique_ptr<TcpDevice> InMemoryTcpDevice::handle() const
{
    return std::unique_ptr<TcpDevice>(new InMemoryTcpDevice(m_shared));
}

TcpDeviceFactory InMemoryTcpDevice::factory() const
{
    auto shared = m_shared;
    return [shared] { return std::unique_ptr<TcpDevice>(new InMemoryTcpDevice(shared)); };
}

bool InMemoryTcpDevice::IsLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

void InMemoryTcpDevice::connectToHost(const QString &host, uint16_t port)
{
    Shared &s = *m_shared;
    // Bytes from the previous connection are dropped first. Every attempt counts in connects, a
    // forbidden one too.
    dropUnread();
    s.host = host;
    s.port = port;
    ++s.connects;
    if (!IsLoopback(host)) {
        s.forbidden << host;
        s.state = StateError;
        s.error = QStringLiteral("refused by the test device: not a loopback address");
        // A non-loopback host puts the device in the error state and fails the running test.
        // onConnect is not called.
        QTest::qFail(qPrintable(QStringLiteral("connect to a non-loopback host: ") + host), __FILE__, __LINE__);
        return;
    }
    s.state = StateConnecting;
    // With an onConnect hook, the test decides when to call accept or refuse; without one, the
    // connection succeeds at once.
    if (s.owner && s.owner->onConnect)
        s.owner->onConnect(host, port);
    else
        accept();
}

void InMemoryTcpDevice::close()
{
    Shared &s = *m_shared;
    const bool wasOpen = s.state != StateClosed;
    s.state = StateClosed;
    dropUnread();
    // onClose fires only if the state was not already closed, so a second close is silent.
    if (wasOpen && s.owner && s.owner->onClose)
        s.owner->onClose();
}

int InMemoryTcpDevice::state() const
{
    return m_shared->state;
}

int64_t InMemoryTcpDevice::send(const QByteArray &bytes)
{
    Shared &s = *m_shared;
    // Nothing is sent or recorded unless connected.
    if (s.state != StateConnected)
        return -1;
    // With keepWrites off the bytes are not stored, but the onWrite hook still sees them.
    if (s.keepWrites) {
        s.written += bytes;
        s.writes << bytes;
    }
    if (s.onWrite)
        s.onWrite(bytes);
    return bytes.size();
}

QByteArray InMemoryTcpDevice::read(int64_t maxBytes)
{
    QByteArray &in = m_shared->incoming;
    QByteArray out;
    // With 10 bytes buffered, maxBytes 4 returns 4 and leaves 6; maxBytes 0 or less returns
    // nothing.
    if (maxBytes >= in.size()) {
        out.swap(in);
    } else if (maxBytes > 0) {
        out = in.left(maxBytes);
        in.remove(0, maxBytes);
    }
    m_shared->largestRead = std::max<int64_t>(m_shared->largestRead, out.size());
    // Room again: what waited for it comes up behind.
    fill();
    return out;
}

int64_t InMemoryTcpDevice::bytesAvailable() const
{
    return m_shared->incoming.size();
}

int InMemoryTcpDevice::earlyDrops() const
{
    return m_shared->earlyDrops;
}

int64_t InMemoryTcpDevice::largestRead() const
{
    return m_shared->largestRead;
}

int64_t InMemoryTcpDevice::largestBuffered() const
{
    return m_shared->largestBuffered;
}

int64_t InMemoryTcpDevice::onItsWay() const
{
    return m_shared->onItsWayBytes;
}

QString InMemoryTcpDevice::errorText() const
{
    return m_shared->error;
}

void InMemoryTcpDevice::accept()
{
    // Clearing fedSinceAccept lets remoteClose tell whether the far end dropped before anything
    // was fed.
    m_shared->fedSinceAccept = false;
    m_shared->state = StateConnected;
    m_shared->error.clear();
}

void InMemoryTcpDevice::refuse()
{
    m_shared->state = StateError;
    m_shared->error = QStringLiteral("Connection refused");
}

void InMemoryTcpDevice::remoteClose()
{
    // An early drop is a close of a connected socket with no feed or source since the last accept.
    if (m_shared->state == StateConnected && !m_shared->fedSinceAccept)
        ++m_shared->earlyDrops;
    m_shared->state = StateClosed;
    dropUnread();
}

void InMemoryTcpDevice::breakOff()
{
    m_shared->state = StateError;
    m_shared->error = QStringLiteral("Connection reset by peer");
}

void InMemoryTcpDevice::forceState(int state)
{
    m_shared->state = state;
}

void InMemoryTcpDevice::feed(const QByteArray &text, bool announceIt)
{
    // Ignored unless connected. Empty text adds no piece but still refills the buffer, marks the
    // connection as fed and may announce.
    if (m_shared->state != StateConnected)
        return;
    if (!text.isEmpty()) {
        m_shared->onItsWayBytes += text.size();
        m_shared->onItsWay.push_back({text, {}});
    }
    fill();
    m_shared->fedSinceAccept = true;
    // With announceIt false, the bytes wait in the buffer until the program reads or a later
    // announce.
    if (announceIt)
        announce();
}

void InMemoryTcpDevice::setSource(std::function<QByteArray()> next)
{
    if (m_shared->state != StateConnected)
        return;
    // A source starts as a piece with empty text, so fill asks it for its first text at once.
    m_shared->onItsWay.push_back({QByteArray(), std::move(next)});
    m_shared->fedSinceAccept = true;
    fill();
    announce();
}

void InMemoryTcpDevice::announce()
{
    Shared &s = *m_shared;
    InMemoryTcpDevice *p = s.program;
    // No event inside the event, as Qt: the handler may be waiting.
    if (s.announcing || !p || !p->dataArrived || s.incoming.isEmpty())
        return;
    s.announcing = true;
    // The event receives the buffered byte count. While it runs, a nested announce from a feed
    // inside the handler returns early.
    p->dataArrived(s.incoming.size());
    s.announcing = false;
}

QByteArray InMemoryTcpDevice::written() const { return m_shared->written; }
QList<QByteArray> InMemoryTcpDevice::writes() const { return m_shared->writes; }
void InMemoryTcpDevice::clearWritten()
{
    m_shared->written.clear();
    m_shared->writes.clear();
}
void InMemoryTcpDevice::setKeepWrites(bool keep)
{
    m_shared->keepWrites = keep;
}
void InMemoryTcpDevice::setOnWrite(std::function<void(const QByteArray &)> onWrite)
{
    m_shared->onWrite = std::move(onWrite);
}
int InMemoryTcpDevice::connects() const { return m_shared->connects; }
QString InMemoryTcpDevice::lastHost() const { return m_shared->host; }
uint16_t InMemoryTcpDevice::lastPort() const { return m_shared->port; }
QStringList InMemoryTcpDevice::forbidden() const { return m_shared->forbidden; }
