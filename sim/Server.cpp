#include "sim/Server.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "net/UdpSocket.h"
#include "sim/OutputLines.h"

namespace tirv::sim {

namespace {

// Asked of each socket; the kernel doubles it, so a burst of about 5,000
// requests at one device waits without loss. Beyond net.core.rmem_max only
// with CAP_NET_ADMIN.
constexpr int kReceiveBuffer = 2 << 20;
// Datagrams read from one socket before the others get their turn.
constexpr int kReadsPerTurn = 64;
// About 150 MB of replies waiting out a long --reply-delay under a flood.
constexpr std::size_t kMaxWaitingReplies = 1'000'000;
// Descriptors besides the devices' sockets: standard streams, the stop pipe,
// epoll, the new socket of a moving device.
constexpr rlim_t kOtherDescriptors = 16;
constexpr std::uint64_t kStopKey = ~std::uint64_t{0};
// 224.0.0.0: multicast, the reserved block and the broadcast address from here.
constexpr Ipv4 kFirstMulticast = 0xE000'0000;

// Every line goes out at once, so a test reading the pipe sees it now.
void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Endpoint(const sockaddr_in& address) {
    return FormatAddress(ntohl(address.sin_addr.s_addr)) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A non-blocking UDP socket at address:port with the large receive buffer;
// -1 with errno set when it cannot be had.
int OpenDeviceSocket(Ipv4 address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    }
    const sockaddr_in local = MakeAddress(in_addr{htonl(address)}, port);
    // No SO_REUSEADDR: a second simulator on the same address and port must fail, not share it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Raises the soft limit of open files to the hard one when count sockets
// need more than the soft limit allows; says so, before any socket is
// opened, when even the hard limit is too low.
std::optional<std::string> AllowDescriptors(std::uint32_t count) {
    rlimit limit{};
    const rlim_t needed = count + kOtherDescriptors;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return SystemError("cannot read the limit of open files");
    if (limit.rlim_cur >= needed) return std::nullopt;
    if (limit.rlim_max < needed) {
        return "cannot serve " + std::to_string(count) + " devices: the limit of open files is " +
               std::to_string(limit.rlim_max) + ", " + std::to_string(needed) + " are needed (ulimit -n)";
    }
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return SystemError("cannot raise the limit of open files");
    return std::nullopt;
}

}  // namespace

Server::Server(const Options& options)
    : options_(options),
      port_(options.port),
      loss_(options.lossPercent, options.seed),
      buffer_(kMaxDatagramSize + 1) {}  // room for more than any datagram, so none is ever cut

Server::~Server() {
    for (const Device& device : devices_) close(device.fd);
    if (epoll_ >= 0) close(epoll_);
}

bool Server::Watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

std::optional<std::string> Server::Bind() {
    if (options_.queue) {
        if (auto error = AllowDescriptors(*options_.queue)) return error;
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return SystemError("cannot create an epoll instance");
        factory_ = *ReadIpv4(options_.factory);
        devices_.reserve(*options_.queue);
        if (!Appear(0)) return SystemError("cannot bind UDP " + options_.factory + ":" + std::to_string(port_));
        return std::nullopt;
    }
    const std::uint32_t count = options_.count.value_or(1);
    if (auto error = AllowDescriptors(count)) return error;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return SystemError("cannot create an epoll instance");
    const Ipv4 first = *ReadIpv4(options_.address);
    devices_.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const Ipv4 address = first + index;
        const int fd = OpenDeviceSocket(address, port_);
        if (fd < 0) return SystemError("cannot bind UDP " + FormatAddress(address) + ":" + std::to_string(port_));
        // Port 0: the system's choice for the first device is every device's port.
        if (port_ == 0) port_ = LocalPortOf(fd);
        DeviceState state;
        if (options_.count) {
            state = FleetDeviceState(options_.settings, address, index);
        } else {
            state.settings = options_.settings;
        }
        devices_.push_back({std::move(state), address, fd});
        deviceAt_[address] = index;
        if (!Watch(fd, index)) return SystemError("cannot watch the socket of " + FormatAddress(address));
    }
    return std::nullopt;
}

int Server::Run(int stopFd) {
    if (!Watch(stopFd, kStopKey)) {
        std::fprintf(stderr, "tirv-device-sim: %s\n", SystemError("cannot watch the stop signals").c_str());
        return 1;
    }
    for (std::uint32_t index = 0; index < devices_.size(); ++index) Announce(index);
    std::vector<epoll_event> events(256);
    for (;;) {
        const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), WaitTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "tirv-device-sim: %s\n", SystemError("epoll_wait").c_str());
            return 1;
        }
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
            if (key == kStopKey) {
                unsigned char signal = 0;
                [[maybe_unused]] const auto got = read(stopFd, &signal, 1);
                PrintLine(std::string("stop signal=") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
                return 0;
            }
            ServeDevice(static_cast<std::uint32_t>(key));
        }
        SendDueReplies();
        ServeQueue();
    }
}

// Device index of the queue at the factory address; false when its socket cannot be had.
bool Server::Appear(std::uint32_t index) {
    const int fd = OpenDeviceSocket(factory_, port_);
    if (fd < 0) return false;
    if (port_ == 0) port_ = LocalPortOf(fd);
    DeviceState state = FleetDeviceState(options_.settings, factory_, index);
    devices_.push_back({std::move(state), factory_, fd});
    deviceAt_[factory_] = index;
    if (!Watch(fd, index)) return false;
    if (index + 1 == options_.queueTwins) {
        // A MAC past every device of the queue.
        twin_ = FleetDeviceState(options_.settings, factory_, *options_.queue + index);
        twinGone_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTwinMs);
    }
    return true;
}

void Server::Unplug(std::uint32_t index) {
    Device& device = devices_[index];
    PrintLine("unplug device=" + options_.factory + " mac=" + Quoted(device.state.settings.mac));
    close(device.fd);
    device.fd = -1;
    deviceAt_.erase(device.address);
    stuckAway_ = true;
    NextOfQueue();
}

bool Server::Reappear(std::uint32_t index) {
    const int fd = OpenDeviceSocket(factory_, port_);
    if (fd < 0) return false;
    devices_[index] = {FleetDeviceState(options_.settings, factory_, index), factory_, fd};
    deviceAt_[factory_] = index;
    stuckAway_ = false;
    return Watch(fd, index);
}

void Server::NextOfQueue() {
    if (devices_.size() < *options_.queue || stuckAway_) {
        nextAppear_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.swapDelayMs);
    } else {
        PrintLine("queue-done device=" + options_.factory + " devices=" + std::to_string(*options_.queue));
    }
}

void Server::ServeQueue() {
    const auto now = std::chrono::steady_clock::now();
    if (twin_ && now >= twinGone_) {
        PrintLine("twin-gone device=" + options_.factory + " mac=" + Quoted(twin_->settings.mac));
        twin_.reset();
    }
    if (unplugStuck_ && now >= *unplugStuck_) {
        unplugStuck_.reset();
        Unplug(options_.queueStuck - 1);
    }
    if (!nextAppear_ || now < *nextAppear_) return;
    const bool back = devices_.size() == *options_.queue && stuckAway_;
    const auto index = back ? options_.queueStuck - 1 : static_cast<std::uint32_t>(devices_.size());
    if (back ? !Reappear(index) : !Appear(index)) {
        // Something holds the factory address still: another try soon.
        PrintLine(MoveErrorLine(options_.factory, options_.factory, std::strerror(errno)));
        nextAppear_ = now + std::chrono::milliseconds(100);
        return;
    }
    nextAppear_.reset();
    Announce(index);
}

// A device's first lines: with --queue its appearance, then where it listens,
// its state and the twin at the factory address while there is one.
void Server::Announce(std::uint32_t index) {
    const Device& device = devices_[index];
    const std::string address = FormatAddress(device.address);
    if (options_.queue) {
        PrintLine("appear device=" + address + " index=" + std::to_string(index) + " mac=" +
                  Quoted(device.state.settings.mac));
    }
    PrintLine(ListenLine(address, port_, options_.replyPort));
    PrintLine(StateLine(address, device.state));
    if (twin_) PrintLine("twin device=" + options_.factory + " mac=" + Quoted(twin_->settings.mac));
}

// The twin answers a read at the factory address, from the socket of device
// index there, as its own device would.
void Server::ReplyTwin(std::uint32_t index, const sockaddr_in& to, std::string_view datagram) {
    const Outcome outcome = HandleDatagram(*twin_, datagram, options_.rules);
    if (outcome.kind != DatagramKind::Read || !outcome.reply) return;
    SendReply(index, to, *outcome.reply);
}

void Server::ServeDevice(std::uint32_t index) {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        const int fd = devices_[index].fd;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size =
            recvfrom(fd, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) return;  // nothing more, or a pending ICMP error
        Handle(index, from, std::string_view(buffer_.data(), static_cast<std::size_t>(size)));
        if (devices_[index].fd != fd) return;  // moved: the old socket is closed
    }
}

void Server::Handle(std::uint32_t index, const sockaddr_in& from, std::string_view datagram) {
    DeviceState& state = devices_[index].state;
    const std::string device = FormatAddress(devices_[index].address);
    // Another simulated device's address as the source is forged (the devices
    // send only replies, to the reply port): answering it would write this
    // device's reply into that one as a settings write.
    const Ipv4 source = ntohl(from.sin_addr.s_addr);
    if (source != devices_[index].address && deviceAt_.contains(source)) {
        PrintLine(IgnoreLine(device, Endpoint(from), datagram));
        return;
    }
    if (loss_.Drop()) {
        PrintLine(DropLine(device, Endpoint(from), datagram));
        return;
    }
    const bool wasSilent = state.silentUntil.has_value();
    const Outcome outcome = HandleDatagram(state, datagram, options_.rules);
    PrintLine(ReceiveLine(device, Endpoint(from), datagram, outcome));
    // Twins answer a read in turns of who is first, as two devices behind one address do.
    const bool twinAnswers = twin_ && devices_[index].address == factory_ && outcome.kind == DatagramKind::Read;
    if (twinAnswers) twinFirst_ = !twinFirst_;
    if (outcome.reply) {
        // The utility reads replies on its listener, not at the request's source port.
        sockaddr_in to = from;
        to.sin_port = htons(options_.replyPort);
        if (options_.replyDelayMs == 0) {
            if (twinAnswers && twinFirst_) ReplyTwin(index, to, datagram);
            SendReply(index, to, *outcome.reply);
            if (twinAnswers && !twinFirst_) ReplyTwin(index, to, datagram);
        } else if (waiting_.size() >= kMaxWaitingReplies) {
            PrintLine(SendErrorLine(device, Endpoint(to), *outcome.reply, "too many replies waiting"));
        } else {
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.replyDelayMs);
            waiting_.push_back({due, index, to, *outcome.reply});
        }
    }
    if (outcome.changed) {
        const bool atFactory = options_.queue && devices_[index].address == factory_;
        const bool stuck = atFactory && index + 1 == options_.queueStuck && !stuckTried_ &&
                           outcome.kind == DatagramKind::Write;
        if (stuck) {
            // It takes the settings but not the address, and is unplugged later.
            stuckTried_ = true;
            PrintLine(MoveErrorLine(device, DisplaySettings(state.settings).IPAddress, "the device cannot take it"));
            unplugStuck_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStuckMs);
        }
        const bool moved = !stuck && (options_.count || options_.queue) && outcome.kind == DatagramKind::Write &&
                           FollowIpSetting(index);
        if (atFactory && moved) NextOfQueue();
        if (moved && options_.silentAfterMove && !wasSilent) {
            // Silent until the settings from before the first move come back.
            state.silentUntil = outcome.replaced;
        }
        PrintLine(StateLine(FormatAddress(devices_[index].address), state));
    }
}

// A fleet device answers at its IP address setting: after a write that
// changed it, the device binds the new address and leaves the old one, or
// stays where it is and says why. True when it moved.
bool Server::FollowIpSetting(std::uint32_t index) {
    Device& device = devices_[index];
    const std::string from = FormatAddress(device.address);
    const auto wanted = Ipv4Of(device.state.settings.addresses[kIpAddressField]);
    if (!wanted) {
        PrintLine(MoveErrorLine(from, DisplaySettings(device.state.settings).IPAddress, "not an IPv4 address"));
        return false;
    }
    if (*wanted == device.address) return false;
    const std::string to = FormatAddress(*wanted);
    // 0.0.0.0 would bind every address, a multicast address a group.
    if (*wanted == 0 || *wanted >= kFirstMulticast) {
        PrintLine(MoveErrorLine(from, to, "not a unicast address"));
        return false;
    }
    if (deviceAt_.contains(*wanted)) {
        PrintLine(MoveErrorLine(from, to, "another device answers there"));
        return false;
    }
    const int fd = OpenDeviceSocket(*wanted, port_);
    if (fd < 0 || !Watch(fd, index)) {
        PrintLine(MoveErrorLine(from, to, std::strerror(errno)));
        if (fd >= 0) close(fd);
        return false;
    }
    close(device.fd);
    deviceAt_.erase(device.address);
    deviceAt_[*wanted] = index;
    device.fd = fd;
    device.address = *wanted;
    PrintLine(MoveLine(from, to, port_));
    return true;
}

// Sent from where the device answers now, which after a move is its new address.
void Server::SendReply(std::uint32_t index, const sockaddr_in& to, const std::string& text) {
    const Device& device = devices_[index];
    if (sendto(device.fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        PrintLine(SendErrorLine(FormatAddress(device.address), Endpoint(to), text, std::strerror(errno)));
    } else {
        PrintLine(SendLine(FormatAddress(device.address), Endpoint(to), text));
    }
}

void Server::SendDueReplies() {
    const auto now = std::chrono::steady_clock::now();
    while (!waiting_.empty() && waiting_.front().due <= now) {
        SendReply(waiting_.front().device, waiting_.front().to, waiting_.front().text);
        waiting_.pop_front();
    }
}

int Server::WaitTimeoutMs() const {
    std::optional<std::chrono::steady_clock::time_point> next = nextAppear_;
    if (unplugStuck_ && (!next || *unplugStuck_ < *next)) next = unplugStuck_;
    if (twin_ && (!next || twinGone_ < *next)) next = twinGone_;
    if (!waiting_.empty() && (!next || waiting_.front().due < *next)) next = waiting_.front().due;
    if (!next) return -1;
    const auto left = *next - std::chrono::steady_clock::now();
    // Rounded up, so the loop does not wake just before the reply is due.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

}  // namespace tirv::sim
