/*
 * Answers questions about this computer's network links and changes its addresses, by three means:
 * running ip as a child process, reading the interface list, and exchanging ARP packets over
 * packet sockets. Route lookups and address changes go through RunIp, and their text output is
 * parsed here. The ARP probe keeps one socket per interface and remembers which interface serves
 * which address. For a probe round, Begin clears old evidence, Send broadcasts a request, and
 * Answer drains the socket and looks up what was heard. Addresses are held in host byte order and
 * converted where they meet a socket structure or packet.
 */
#include "fleet/ProvisionLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace tirv::fleet {

namespace {

// Runs argv (ip and its arguments, no shell) to its end: its standard output,
// and whether it exited with 0.
bool RunIp(const std::vector<std::string>& args, std::string* output) {
    // The strings are all in place before their pointers are taken, since a growing vector could
    // move them. The first entry is the program's own name, and the list must end in a null
    // pointer.
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read would never report the end
    // of the output.
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    // Reading to the end before waitpid keeps a child with much output from blocking on a full
    // pipe while the parent waits for it.
    for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The output is handed over even when the exit status is not 0, so callers must check the
    // result first.
    if (output != nullptr) *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Cidr(std::uint32_t address, int prefix) { return FormatAddress(address) + "/" + std::to_string(prefix); }

std::string MacText(const unsigned char* mac) {
    // Six pairs of digits, five dashes and the terminating null make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// The ARP packet of Ethernet and IPv4.
struct [[gnu::packed]] ArpPacket {
    std::uint16_t hardware;
    std::uint16_t protocol;
    std::uint8_t hardwareLength;
    std::uint8_t protocolLength;
    std::uint16_t operation;
    unsigned char senderMac[6];
    std::uint32_t senderAddress;
    unsigned char targetMac[6];
    std::uint32_t targetAddress;
};
// Packing is what makes this hold: with natural alignment senderAddress would move from offset 14
// to 16 and the struct would grow to 32 bytes, no longer matching the packet on the wire.
static_assert(sizeof(ArpPacket) == 28);

}  // namespace

std::optional<std::string> RouteInterface(std::uint32_t address) {
    std::string output;
    if (!RunIp({"-o", "route", "get", FormatAddress(address)}, &output)) return std::nullopt;
    const auto at = output.find(" dev ");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + 5;
    return output.substr(start, output.find_first_of(" \n", start) - start);
}

bool HasLocalAddressIn(std::uint32_t address, std::uint32_t mask) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: nobody is warned on a guess
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto local = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        found = (local & mask) == (address & mask) && local != address;
    }
    freeifaddrs(list);
    return found;
}

std::vector<std::uint32_t> LocalCandidates(std::uint32_t address, std::uint32_t mask, std::uint32_t avoid) {
    std::vector<std::uint32_t> candidates;
    const std::uint32_t network = address & mask;
    const std::uint32_t broadcast = network | ~mask;
    // .2 first, as a technician would pick it (.1 is often a router's), then upward, then .1.
    for (std::uint32_t host = network + 2; host < broadcast && candidates.size() < 16; ++host) {
        if (host != avoid) candidates.push_back(host);
    }
    if (network + 1 < broadcast && network + 1 != avoid) candidates.push_back(network + 1);
    return candidates;
}

// Only builds text to show; nothing is run. A mask without a prefix length is shown as /24.
std::string AddAddressCommand(std::uint32_t local, std::uint32_t mask, const std::optional<std::string>& iface) {
    return "ip addr add " + Cidr(local, PrefixLength(mask).value_or(24)) + " dev " + iface.value_or("IFACE");
}

namespace {

// The label of the addresses this tool adds; none for an interface name too
// long to carry it (an address's label is at most 15 characters).
std::optional<std::string> AddedLabel(const std::string& iface) {
    // The suffix takes 5 characters, so an interface name of up to 10 fits the limit of 15, and
    // one of 11 gets no label.
    std::string label = iface + ":tirv";
    if (label.size() >= IFNAMSIZ) return std::nullopt;
    return label;
}

}  // namespace

// Returns an empty string on success. When the name is too long for a label the address is still
// added, but LeftBehind cannot find it later.
std::string IpAddressChanger::Add(const std::string& iface, std::uint32_t address, int prefix) {
    std::vector<std::string> args{"addr", "add", Cidr(address, prefix), "dev", iface};
    if (const auto label = AddedLabel(iface)) args.insert(args.end(), {"label", *label});
    if (RunIp(args, nullptr)) return {};
    return "'ip addr add " + Cidr(address, prefix) + " dev " + iface +
           "' failed (it needs CAP_NET_ADMIN, and an interface of that name)";
}

std::string IpAddressChanger::Remove(const std::string& iface, std::uint32_t address, int prefix) {
    if (RunIp({"addr", "del", Cidr(address, prefix), "dev", iface}, nullptr)) return {};
    return "'ip addr del " + Cidr(address, prefix) + " dev " + iface + "' failed";
}

// Finds addresses by label alone, so one that was added by other means without it is not listed.
// An empty result can also mean that no label fits or that the command failed.
std::vector<std::pair<std::uint32_t, int>> IpAddressChanger::LeftBehind(const std::string& iface) {
    const auto label = AddedLabel(iface);
    std::string output;
    if (!label || !RunIp({"-o", "-4", "addr", "show", "dev", iface, "label", *label}, &output)) return {};
    std::vector<std::pair<std::uint32_t, int>> left;
    // "2: eth0    inet 10.0.0.2/24 scope global eth0:tirv"
    for (auto at = output.find(" inet "); at != std::string::npos; at = output.find(" inet ", at + 1)) {
        // " inet " is 6 characters long, so start is at the address.
        const auto start = at + 6;
        const std::string cidr = output.substr(start, output.find(' ', start) - start);
        const auto slash = cidr.find('/');
        const auto address = CheckAddress(cidr.substr(0, slash));
        const auto prefix = slash == std::string::npos ? std::nullopt : std::optional(CheckNumber(cidr.substr(slash + 1), 0, 32));
        // An entry whose address or prefix does not parse is skipped, and the others are still
        // returned.
        if (address.value && prefix && prefix->value) left.emplace_back(*address.value, static_cast<int>(*prefix->value));
    }
    return left;
}

PacketArpProbe::~PacketArpProbe() {
    for (auto& [name, link] : links_) {
        if (link.fd >= 0) close(link.fd);
    }
}

// Finds out by opening a socket of the kind LinkFor needs and closing it again. The result is
// kept, so later calls repeat the first answer; an empty string means available, while an unset
// value means not tried yet.
std::string PacketArpProbe::Unavailable() {
    if (!unavailable_) {
        const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (fd < 0) {
            unavailable_ = errno == EPERM || errno == EACCES
                               ? std::string("no CAP_NET_RAW for ARP probes")
                               : std::string("no ARP probes: ") + std::strerror(errno);
        } else {
            close(fd);
            unavailable_ = "";
        }
    }
    return *unavailable_;
}

// An interface given at construction wins over the remembered one, and that over a new route
// lookup. The pointer returned stays valid as links are added, because map entries do not move.
// Null means no route or no usable link.
PacketArpProbe::Link* PacketArpProbe::LinkFor(std::uint32_t address) {
    // The route is asked once per address, not again for each of its probes.
    std::optional<std::string> name = iface_;
    if (const auto known = linkOf_.find(address); !name && known != linkOf_.end()) name = known->second;
    if (!name) name = RouteInterface(address);
    if (!name) return nullptr;
    linkOf_[address] = *name;
    if (const auto found = links_.find(*name); found != links_.end()) return found->second.fd >= 0 ? &found->second : nullptr;
    // The entry is made before the socket is opened, so a failure below leaves it with fd -1 and
    // the interface is not tried again by this object.
    Link& link = links_[*name];
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
    if (fd < 0) return nullptr;
    ifreq request{};
    std::strncpy(request.ifr_name, name->c_str(), IFNAMSIZ - 1);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ARP);
    local.sll_ifindex = static_cast<int>(if_nametoindex(name->c_str()));
    // Index 0 must be refused before bind, as it would mean every interface. Links other than
    // Ethernet are refused because the packets here carry 6-byte hardware addresses.
    if (local.sll_ifindex == 0 || ioctl(fd, SIOCGIFHWADDR, &request) != 0 ||
        request.ifr_hwaddr.sa_family != ARPHRD_ETHER ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return nullptr;
    }
    link.fd = fd;
    link.index = local.sll_ifindex;
    std::memcpy(link.mac, request.ifr_hwaddr.sa_data, 6);
    return &link;
}

// Does nothing when the address has no usable link. The target MAC stays zero, since finding its
// owner is the purpose of the request.
void PacketArpProbe::Send(std::uint32_t address) {
    Link* link = LinkFor(address);
    if (link == nullptr) return;
    ArpPacket probe{};
    probe.hardware = htons(ARPHRD_ETHER);
    probe.protocol = htons(ETH_P_IP);
    probe.hardwareLength = 6;
    probe.protocolLength = 4;
    probe.operation = htons(ARPOP_REQUEST);
    std::memcpy(probe.senderMac, link->mac, 6);
    probe.senderAddress = 0;  // a probe claims no address
    probe.targetAddress = htonl(address);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = link->index;
    to.sll_halen = 6;
    // The frame goes to the broadcast address, so any host on the link can respond.
    std::memset(to.sll_addr, 0xFF, 6);
    sendto(link->fd, &probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Empties the socket without waiting and files what it hears by address, including addresses
// nobody asked about. It stops at the first recv error, normally the one for an empty queue.
void PacketArpProbe::Receive(Link& link) {
    ArpPacket packet{};
    for (;;) {
        const ssize_t size = recv(link.fd, &packet, sizeof packet, MSG_DONTWAIT);
        if (size < 0) return;
        // The socket type strips the Ethernet header, so data starts at the ARP fields. Padding
        // beyond 28 bytes is cut off by recv; only shorter packets are dropped here.
        if (static_cast<std::size_t>(size) < sizeof packet || packet.hardware != htons(ARPHRD_ETHER) ||
            packet.protocol != htons(ETH_P_IP) || packet.hardwareLength != 6 || packet.protocolLength != 4) {
            continue;
        }
        if (std::memcmp(packet.senderMac, link.mac, 6) == 0) continue;  // our own probe
        const std::uint32_t sender = ntohl(packet.senderAddress);
        const std::uint32_t target = ntohl(packet.targetAddress);
        // A host that holds the address, or another host probing for it.
        if (sender != 0) {
            // A host using the address is stronger evidence than one merely probing for it, so it
            // replaces a probing entry. Once a user is recorded, later packets do not change it
            // until Begin erases it.
            if (const auto heard = answers_.find(sender); heard == answers_.end() || heard->second.probing) {
                answers_[sender] = ArpAnswer{MacText(packet.senderMac), false};
            }
        } else if (ntohs(packet.operation) == ARPOP_REQUEST && !answers_.contains(target)) {
            answers_[target] = ArpAnswer{MacText(packet.senderMac), true};
        }
    }
}

// The drain has to come before the erase: otherwise a packet queued earlier would be read by
// Answer and count for this round. Only this address's entry is erased; others heard stay.
void PacketArpProbe::Begin(std::uint32_t address) {
    // What waits on the link is older than this round.
    if (Link* link = LinkFor(address)) Receive(*link);
    answers_.erase(address);
}

// Does not wait, so the caller must allow time for replies after Send. An address not yet passed
// to Begin or Send has no remembered interface and gives no answer.
std::optional<ArpAnswer> PacketArpProbe::Answer(std::uint32_t address) {
    const auto name = linkOf_.find(address);
    if (name == linkOf_.end()) return std::nullopt;
    if (const auto link = links_.find(name->second); link != links_.end() && link->second.fd >= 0) Receive(link->second);
    if (const auto found = answers_.find(address); found != answers_.end()) return found->second;
    return std::nullopt;
}

}  // namespace tirv::fleet
