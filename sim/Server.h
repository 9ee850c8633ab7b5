#pragma once
// The simulator's sockets: one UDP socket per device, all of them and the
// stop pipe in one epoll loop on one thread, and the replies that wait out
// --reply-delay in a queue that sets the loop's timeout.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/DeviceState.h"
#include "sim/Fleet.h"
#include "sim/Options.h"

namespace tirv::sim {

class Server {
public:
    explicit Server(const Options& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds every device's socket, nothing when one fails; the message then.
    std::optional<std::string> Bind();

    // Prints the start lines and serves until a byte arrives on stopFd;
    // returns the exit status.
    int Run(int stopFd);

private:
    struct Device {
        DeviceState state;
        Ipv4 address = 0;  // where it answers
        int fd = -1;
    };
    struct WaitingReply {
        std::chrono::steady_clock::time_point due;
        std::uint32_t device = 0;
        sockaddr_in to{};
        std::string text;
    };

    void ServeDevice(std::uint32_t index);
    void Handle(std::uint32_t index, const sockaddr_in& from, std::string_view datagram);
    bool FollowIpSetting(std::uint32_t index);
    void SendReply(std::uint32_t index, const sockaddr_in& to, const std::string& text);
    void SendDueReplies();
    // The queue: the next device appears, a twin goes, when their time has come.
    void ServeQueue();
    bool Appear(std::uint32_t index);
    // The device that could not move: unplugged, and back at the factory
    // address as it left the box.
    void Unplug(std::uint32_t index);
    bool Reappear(std::uint32_t index);
    // After a device leaves the factory address: the next one's time, or the end.
    void NextOfQueue();
    void Announce(std::uint32_t index);
    void ReplyTwin(std::uint32_t index, const sockaddr_in& to, std::string_view datagram);
    int WaitTimeoutMs() const;
    bool Watch(int fd, std::uint64_t key);

    const Options options_;
    std::uint16_t port_;  // the one every device listens on, once bound
    LossFilter loss_;
    int epoll_ = -1;
    std::vector<Device> devices_;
    std::unordered_map<Ipv4, std::uint32_t> deviceAt_;
    std::deque<WaitingReply> waiting_;  // due times in order: the delay is the same for all
    std::vector<char> buffer_;
    // --queue: the factory address, the next device's time to appear, the twin.
    Ipv4 factory_ = 0;
    std::optional<std::chrono::steady_clock::time_point> nextAppear_;
    std::optional<DeviceState> twin_;
    std::chrono::steady_clock::time_point twinGone_;
    bool twinFirst_ = false;  // the twin's reply goes first this time
    // --queue-stuck: when the device that could not move is unplugged, and
    // whether it is still to come back.
    std::optional<std::chrono::steady_clock::time_point> unplugStuck_;
    bool stuckAway_ = false;
    bool stuckTried_ = false;  // its first write came
};

}  // namespace tirv::sim
