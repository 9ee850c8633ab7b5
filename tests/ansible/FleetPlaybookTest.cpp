// Playbooks of the collection against the fleet simulator's 40 devices, each
// in network namespaces of this test's own: Ansible runs in the tool's
// namespace with connection local, so every fork's tirvctl shares the one
// reply port 4000 there. Needs root; skips otherwise.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "support/FleetNetwork.h"
#include "support/Process.h"

#ifndef TIRV_ANSIBLE_TESTS
#error "TIRV_ANSIBLE_TESTS names the folder of the collection's test scripts"
#endif

namespace tirv::test {
namespace {

// Runs the real ansible-playbook and ansible-inventory against a simulated fleet and judges the
// result from two sides: exit codes, recaps and diffs on Ansible's side, received commands and
// state lines in the simulator's log on the other. The fixture gives a test its own network,
// folder and freshly started fleet, so counts of writes start at zero. A test writes a playbook or
// inventory into that folder, runs it through one helper that lets the log settle, and then counts
// log lines. The log grows through the whole test, so a count after a second run includes the
// first run's writes. Two derived fixtures change just the fleet's size, which has to be set
// before set-up starts the simulator.
constexpr int kDevices = 40;
// A real run writes the devices one after another (they share the reply
// port), each with tirvctl's one-second pause before its read-back.
constexpr int kPlaybookPatienceMs = 600000;

// The host number is the last part of the address: 1 gives 10.231.0.1. The tests also use numbers
// no simulated device has, 0 for the network's own address in front of "/24" and 254 for the
// gateway.
std::string Device(int host) { return FleetNetwork::Device(host); }

// Each host's counts of the play recap: "10.231.0.1 : ok=2 changed=1 ... failed=0 ...".
std::map<std::string, std::map<std::string, int>> Recap(const std::string& out) {
    std::map<std::string, std::map<std::string, int>> recap;
    // Without a recap find() gives npos, which substr() would answer with an exception; min()
    // turns it into the end of the text, so the result is an empty map and the caller's size check
    // fails with the output shown.
    std::istringstream lines(out.substr(std::min(out.size(), out.find("PLAY RECAP"))));
    for (std::string text; std::getline(lines, text);) {
        std::istringstream words(text);
        std::string host, colon, count;
        // Drops blank lines and the heading, whose second word is RECAP and not a lone colon.
        if (!(words >> host >> colon) || colon != ":") continue;
        while (words >> count) {
            const auto equals = count.find('=');
            // "changed=1" splits at index 7 into the key "changed" and the number 1. Words without
            // an equals sign are passed over.
            if (equals != std::string::npos) recap[host][count.substr(0, equals)] = std::stoi(count.substr(equals + 1));
        }
    }
    return recap;
}

// The search goes on one character after the last hit, not after its end, so overlapping hits
// count too. The diff texts searched for begin and end with a newline, and two neighbours may
// share one.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// ansible-inventory marks the values it must not template as {"__ansible_unsafe": value}.
nlohmann::json Plain(const nlohmann::json& value) {
    // Tested before the descent below, so a marked value is replaced by what it wraps. contains()
    // comes first because operator[] on a const object must not be given a missing key.
    if (value.is_object() && value.contains("__ansible_unsafe")) return value["__ansible_unsafe"];
    if (!value.is_structured()) return value;
    // Works on a copy: item refers into plain, so assigning to it replaces the element there and
    // leaves the argument as it was. Arrays go through the same loop as objects.
    nlohmann::json plain = value;
    for (auto& [key, item] : plain.items()) item = Plain(item);
    return plain;
}

// Shared ground of the tests: members are filled in by SetUp() in the order network, folder,
// fleet, and the helpers below rely on all three being there.
class FleetPlaybook : public testing::Test {
protected:
    // A derived fixture assigns this in its constructor, which GoogleTest runs before SetUp()
    // reads it.
    int devices = kDevices;  // the fleet's
    std::optional<FleetNetwork> network;  // goes after the simulator
    // Null until the last step of SetUp(); Ansible() and Writes() dereference it unchecked, so
    // neither may be called earlier.
    std::unique_ptr<LoggedProcess> fleet;
    // Stays empty while SetUp() can still skip, and TearDown() takes that as nothing to remove.
    std::filesystem::path dir;

    // The checks that can skip come before any folder is made. The fleet starts last, once the
    // network it runs in exists.
    void SetUp() override {
        if (auto why = NetworkNamespacesUnavailable("for Ansible and the fleet")) GTEST_SKIP() << *why;
        if (!Succeeds({"ansible-playbook", "--version"})) {
            GTEST_SKIP() << "ansible-playbook is not installed (scripts/packages.txt installs ansible-core)";
        }
        network.emplace("tans", "ta");
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up the network namespaces: " << network->FailedStep() << "failed";
        }
        // Ansible's folders and the collection of the source tree, this test's own.
        dir = std::filesystem::path(testing::TempDir()) / ("tirv-ansible-e2e-" + std::to_string(getpid()));
        // The name depends on the process alone, so tests run one after another in one process use
        // the same path; whatever is left there would otherwise leak into this test, a journal for
        // instance.
        std::filesystem::remove_all(dir);
        for (const char* name : {"collections/ansible_collections", "home", "tmp", "remote", "bin"}) {
            std::filesystem::create_directories(dir / name);
        }
        // tirvctl on PATH, as the package installs it.
        std::filesystem::create_symlink(TIRVCTL_PATH, dir / "bin/tirvctl");
        // Ansible looks for collections under ansible_collections/<namespace>/<name>. The link
        // stands for the namespace folder tirv, so its target has to be the folder that holds
        // cont.
        std::filesystem::create_directory_symlink(TIRV_ANSIBLE_COLLECTION, dir / "collections/ansible_collections/tirv");
        // Empty on purpose: ANSIBLE_CONFIG points here, which keeps a configuration of the user or
        // the machine from changing the results.
        Write("ansible.cfg", "");
        Write("fleet.tirv.yml", "plugin: tirv.cont.scan\ntargets: [" + Device(0) + "/24]\n");
        fleet = network->StartFleet(TIRV_DEVICE_SIM_PATH, devices);
        // A fatal failure in SetUp() keeps the test's body from running, so no test works with a
        // fleet that is not there.
        ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
    }
    // GoogleTest calls this after a skipped or failed SetUp() too, hence the test for an empty
    // dir. The simulator is stopped before its network, which lasts until the fixture itself is
    // destroyed.
    void TearDown() override {
        fleet.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // The temporary stream is closed at the end of the statement, so the file is complete when a
    // program started next reads it. An existing file is replaced; the folder it goes into has to
    // exist.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }

    // A playbook of the README, its journal folder this test's.
    std::string ReadmePlaybook(const std::string& name) const {
        std::ifstream readme(TIRV_ANSIBLE_README);
        const std::string text((std::istreambuf_iterator<char>(readme)), {});
        // A playbook in the README is found by its first line, a comment with the file's name, and
        // reaches to the fence that closes its code block. The empty string tells the caller that
        // the heading is gone.
        const auto start = text.find("# " + name + "\n");
        if (start == std::string::npos) return "";
        std::string play = text.substr(start, text.find("```", start) - start);
        const std::string journals = "/var/lib/tirv-rollout";
        // Each search starts again from the front, so the loop ends because the path put in does
        // not contain the one taken out.
        for (auto at = play.find(journals); at != std::string::npos; at = play.find(journals)) {
            play.replace(at, journals.size(), (dir / "rollout").string());
        }
        Write(name, play);
        // The folder is made here because a journal in a folder that does not exist is refused, as
        // the check mode test shows.
        std::filesystem::create_directories(dir / "rollout");
        return name;
    }

    // An Ansible program in the tool's namespace (or, inTool false, in the
    // test's own); the simulator has logged all that it was sent when this returns.
    Ended Ansible(const std::vector<std::string>& args, bool inTool = true) {
        // Absolute paths for the environment, since the programs and what they start need not
        // share a working folder.
        const auto at = [&](const char* name) { return (dir / name).string(); };
        // "-C" makes the test's folder the working folder, so arguments such as "sites.yml" can be
        // relative. The folder's bin goes in front of PATH, so the linked tirvctl is found before
        // an installed one.
        const std::vector<std::string> env = {
            "env", "-C", dir.string(), "PATH=" + at("bin") + ":" + std::getenv("PATH"), "ANSIBLE_CONFIG=" + at("ansible.cfg"), "ANSIBLE_HOME=" + at("home"),
            "ANSIBLE_LOCAL_TEMP=" + at("tmp"), "ANSIBLE_REMOTE_TEMP=" + at("remote"), "TMPDIR=" + at("tmp"),
            "ANSIBLE_COLLECTIONS_PATH=" + at("collections"), "ANSIBLE_NOCOLOR=1", "ANSIBLE_RETRY_FILES_ENABLED=0",
            "ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3", "ANSIBLE_LOCALHOST_WARNING=0", "PYTHONDONTWRITEBYTECODE=1",
        };
        // The namespace wrapper goes outside env and the caller's arguments come last, so env and
        // the program it starts both run inside the namespace.
        std::vector<std::string> argv = inTool ? network->InTool(env) : env;
        argv.insert(argv.end(), args.begin(), args.end());
        // Qualified because testing::Test has a member named Run, which plain Run would find
        // first.
        auto ended = test::Run(argv, nullptr, kPlaybookPatienceMs);
        // Callers count log lines straight after this returns; without the wait a datagram still
        // on its way would be missing from the count.
        network->Settle(*fleet);
        return ended;
    }

    // The play: every device's telemetry port 6100, and the hosts of refuse
    // moved onto the first device's address, which tirvctl refuses; then
    // each device read back.
    std::string Play(const std::string& batches = "") const {
        // batches lands between the play's own keys, so its lines need two leading blanks and a
        // newline at the end. The extra variable refuse picks the hosts to be refused; for the
        // others omit drops ip_address altogether. The read-back accepts any port in check mode,
        // since nothing was written and the device still reports 6024.
        Write("site.yml", R"(
- hosts: all
  connection: local
  gather_facts: false
)" + batches + R"(
  tasks:
    - name: the new telemetry port
      tirv.cont.settings:
        telemetry_port: 6100
        ip_address: "{{ ')" + Device(1) + R"(' if inventory_hostname in refuse | default([]) else omit }}"
        journal: )" + (dir / "journal.csv").string() + R"(
        tirvctl: )" TIRVCTL_PATH R"(
    - name: read back
      tirv.cont.settings_info:
        targets: ["{{ inventory_hostname }}"]
        tirvctl: )" TIRVCTL_PATH R"(
      register: back
      failed_when: not ansible_check_mode and back.devices[0].telemetry_port != 6100
)");
        return (dir / "site.yml").string();
    }

    std::string Inventory() const { return (dir / "fleet.tirv.yml").string(); }

    // The write commands the fleet received, or one device of it.
    std::size_t Writes(const std::string& device = "") const {
        return fleet->Matching(device.empty() ? "recv " : "recv device=" + device + " ", "kind=write").size();
    }

    // Both ends are included. A set makes the comparison independent of order, which as text would
    // put .10 before .2.
    static std::set<std::string> Hosts(int from, int to) {
        std::set<std::string> hosts;
        for (int host = from; host <= to; ++host) hosts.insert(Device(host));
        return hosts;
    }
};

// Works on the inventory alone, without a playbook, and compares the plugin's host variables with
// the settings the fleet starts with.
TEST_F(FleetPlaybook, TheScanInventoryListsExactlyTheFortyDevicesWithTheirSettings) {
    const auto listed = Ansible({"ansible-inventory", "-i", Inventory(), "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Unwrapped first, so the comparisons below see plain strings and numbers whether or not a
    // value was marked unsafe.
    const auto json = Plain(nlohmann::json::parse(listed.out));
    const auto& hostvars = json["_meta"]["hostvars"];
    std::set<std::string> hosts;
    std::set<std::string> macs;
    for (const auto& [host, vars] : hostvars.items()) {
        hosts.insert(host);
        macs.insert(vars["mac"]);
        EXPECT_EQ(vars["telemetry_port"], 6024) << host << ": ports are numbers";
        EXPECT_EQ(vars["h323_port"], 6025) << host;
        // A host is named by the address it answers at, which for a fleet device is also its IP
        // address setting.
        EXPECT_EQ(vars["ip_address"], host);
        EXPECT_EQ(vars["gateway"], Device(254));
        EXPECT_EQ(vars["controller_ip"], "192.168.119.240");
        EXPECT_EQ(vars["netmask"], "255.255.255.0");
        // The six settings checked above and the MAC make seven; a variable added to the plugin's
        // output fails here.
        EXPECT_EQ(vars.size(), 7u) << vars.dump();
    }
    EXPECT_EQ(hosts, Hosts(1, kDevices));
    // Doubles would collapse in the set, so 40 entries mean 40 different MACs.
    EXPECT_EQ(macs.size(), static_cast<std::size_t>(kDevices));
    const auto& group = json["subnet_10_231_0_0_24"]["hosts"];
    EXPECT_EQ(std::set<std::string>(group.begin(), group.end()), Hosts(1, kDevices));
    EXPECT_EQ(Writes(), 0u);
}

// Three runs of one playbook against one fleet, in an order that matters: check mode has to find
// the devices untouched, and the last run has to find them already changed.
TEST_F(FleetPlaybook, CheckModeSendsNothingTheRunWritesEveryDeviceAndASecondRunChangesNothing) {
    const std::string play = Play();
    const auto checked = Ansible({"ansible-playbook", "-i", Inventory(), play, "--check", "--diff"});
    ASSERT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    auto recap = Recap(checked.out);
    ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << checked.out;
    for (const auto& [host, counts] : recap) {
        // In check mode this is a forecast: Ansible counts the task as changed although no write
        // was sent.
        EXPECT_EQ(counts.at("changed"), 1) << host << " would change";
        EXPECT_EQ(counts.at("failed"), 0) << host;
    }
    // The newlines pin both lines of the diff whole and next to each other, so one hit stands for
    // one device going from 6024 to 6100.
    EXPECT_EQ(Occurrences(checked.out, "\n-telemetry_port: 6024\n+telemetry_port: 6100\n"),
              static_cast<std::size_t>(kDevices))
        << checked.out;
    EXPECT_EQ(Writes(), 0u) << "check mode sent a write";
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "journal.csv")) << "check mode wrote the journal";

    const auto ran = Ansible({"ansible-playbook", "-i", Inventory(), play, "--diff"});
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    recap = Recap(ran.out);
    ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << ran.out;
    for (const auto& [host, counts] : recap) {
        EXPECT_EQ(counts.at("changed"), 1) << host;
        // A changed task counts as ok too, so 2 is the settings task plus the read-back. A failed
        // read-back would leave 1.
        EXPECT_EQ(counts.at("ok"), 2) << host << " was read back with the new port";
    }
    // The settings before are those tirvctl read first: the diff shows them again.
    EXPECT_EQ(Occurrences(ran.out, "\n-telemetry_port: 6024\n+telemetry_port: 6100\n"),
              static_cast<std::size_t>(kDevices))
        << ran.out;
    EXPECT_EQ(Writes(), static_cast<std::size_t>(kDevices));
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").empty()) << "the clock is tirv.cont.clock's";
    for (int host = 1; host <= kDevices; ++host) {
        const auto states = fleet->Matching("state device=" + Device(host) + " ");
        ASSERT_FALSE(states.empty());
        // The last state line is the device as it stands now. The blank after 6100 closes the
        // number.
        EXPECT_NE(states.back().find("telemetry-port=6100 "), std::string::npos) << states.back();
    }
    std::ifstream journal(dir / "journal.csv");
    std::string journalText((std::istreambuf_iterator<char>(journal)), {});
    for (int host = 1; host <= kDevices; ++host) {
        // The record holds the address followed by the telemetry port from before the write. The
        // commas on both sides keep .1 from being found in the record of .10 or .11.
        EXPECT_NE(journalText.find("," + Device(host) + ",6024,"), std::string::npos) << "no record of " << host;
    }

    // The option in the help text serves as the sign that tirvctl can leave matching settings
    // alone. What was checked up to here still counts: a failure recorded earlier is not hidden by
    // the skip.
    if (test::Run({TIRVCTL_PATH, "write", "--help"}).out.find("--always") == std::string::npos) {
        GTEST_SKIP() << "this tirvctl writes settings a device holds already (no status unchanged yet)";
    }
    const auto again = Ansible({"ansible-playbook", "-i", Inventory(), play});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    recap = Recap(again.out);
    ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << again.out;
    for (const auto& [host, counts] : recap) EXPECT_EQ(counts.at("changed"), 0) << host;
    // Still 40 and not 0, because the log holds the first run's writes too.
    EXPECT_EQ(Writes(), static_cast<std::size_t>(kDevices)) << "the second run sent a write";
}

// The last device is told to take the first one's address. The conflict has to stop that host
// alone, before anything is sent to it.
TEST_F(FleetPlaybook, AHostWhoseChangeIsRefusedFailsAloneWhileTheOthersGoOn) {
    const std::string refused = Device(kDevices);
    const auto ran = Ansible(
        {"ansible-playbook", "-i", Inventory(), Play(), "-e", R"({"refuse": [")" + refused + R"("]})"});
    // ansible-playbook exits with 2 when a host's task failed, even though the other 39 went
    // through.
    EXPECT_EQ(ran.exitCode, 2) << "some host failed: " << ran.out << ran.err;
    const auto recap = Recap(ran.out);
    ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << ran.out;
    for (const auto& [host, counts] : recap) {
        if (host == refused) {
            EXPECT_EQ(counts.at("failed"), 1);
            // The settings task was its first, and a failed host is left out of the tasks that
            // follow, so it has no ok at all.
            EXPECT_EQ(counts.at("ok"), 0) << "it went no further";
        } else {
            EXPECT_EQ(counts.at("failed"), 0) << host;
            EXPECT_EQ(counts.at("ok"), 2) << host << " went on to the read-back";
        }
    }
    // The message has to name the device that holds the address, by its MAC, and not just say that
    // there is a conflict.
    EXPECT_NE(ran.out.find("refused: address conflict: the device with MAC 00-AC-6E-24-18-02 answers at " + Device(1)),
              std::string::npos)
        << ran.out;
    EXPECT_EQ(Writes(refused), 0u);
    EXPECT_EQ(Writes(), static_cast<std::size_t>(kDevices - 1));
}

TEST_F(FleetPlaybook, SerialBatchesStopOnceABatchFailsMoreThanMaxFailPercentage) {
    // Batches of 4 (10 % of 40); two of the second batch refused is 50 %.
    const std::string play = Play("  serial: \"10%\"\n  max_fail_percentage: 25\n");
    const auto ran = Ansible({"ansible-playbook", "-i", Inventory(), play, "-e",
                              R"({"refuse": [")" + Device(5) + R"(", ")" + Device(6) + R"("]})"});
    EXPECT_NE(ran.exitCode, 0) << ran.out << ran.err;
    const auto recap = Recap(ran.out);
    // The recap lists hosts that a play reached. With the run stopped after the second batch these
    // are .1 to .8, and the other 32 do not appear.
    ASSERT_EQ(recap.size(), 8u) << ran.out;
    std::set<std::string> ranOn;
    for (const auto& [host, counts] : recap) ranOn.insert(host);
    EXPECT_EQ(ranOn, Hosts(1, 8)) << ran.out;
    for (int host = 1; host <= 8; ++host) {
        const bool refused = host == 5 || host == 6;
        EXPECT_EQ(recap.at(Device(host)).at("failed"), refused ? 1 : 0) << host;
        // Devices 7 and 8 are written although their batch fails: the task runs on the whole batch
        // before the share of failed hosts, 2 of 4, is held against the 25 allowed.
        EXPECT_EQ(Writes(Device(host)), refused ? 0u : 1u) << host;
    }
    // Two batches of 4 less the two refused.
    EXPECT_EQ(Writes(), 6u) << "no device after the second batch was written";
    EXPECT_NE(ran.out.find("NO MORE HOSTS LEFT"), std::string::npos) << ran.out;
}

// Runs the documented playbooks against an inventory of the test's own, so an edit to the README
// that breaks the rollout or the fetching of the journal shows here.
TEST_F(FleetPlaybook, TheWorkedExampleOfTheReadmeRollsOutInBatchesStopsAndFetchesTheJournal) {
    // The example's playbooks as the README gives them, the journal in this test's folder.
    for (const std::string name : {"rollout.yml", "journals.yml"}) ASSERT_FALSE(ReadmePlaybook(name).empty()) << name;
    // One site whose host is this namespace; devices 5 and 6 get a gateway
    // outside their subnet, which tirvctl refuses: half of the second batch.
    Write("sites.yml", R"(
site_hosts:
  hosts:
    site: {ansible_connection: local}
devices:
  children:
    north:
      vars: {site_host: site, gateway: )" + Device(254) + R"(}
      hosts:
        10.231.0.[1:40]:
        10.231.0.5: {gateway: 10.99.0.1}
        10.231.0.6: {gateway: 10.99.0.1}
)");
    const auto ran = Ansible({"ansible-playbook", "-i", "sites.yml", "rollout.yml"});
    EXPECT_NE(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("NO MORE HOSTS LEFT"), std::string::npos) << ran.out;
    for (int host = 1; host <= kDevices; ++host) {
        const bool written = host <= 8 && host != 5 && host != 6;
        EXPECT_EQ(Writes(Device(host)), written ? 1u : 0u) << host;
        // The state lines after the start: one for each write or clock taken.
        const auto states = fleet->Matching("state device=" + Device(host) + " ");
        // Compares two booleans, so it checks both directions: a written device ends with the
        // controller address of the rollout, and another one has no state line or one with a
        // different address.
        EXPECT_EQ(!states.empty() && states.back().find("controller-ip=10.0.5.10 ") != std::string::npos, written)
            << host;
    }
    // The run stopped before the clock play; the journal comes back with every write.
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").empty());
    const auto fetched = Ansible({"ansible-playbook", "-i", "sites.yml", "journals.yml"});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.out << fetched.err;
    std::ifstream journal(dir / "journals/site.csv");
    // A stream that did not open converts to false. Stopping here gives one clear message in place
    // of six missing records.
    ASSERT_TRUE(journal) << "no journal fetched: " << ran.out;
    std::string records((std::istreambuf_iterator<char>(journal)), {});
    // The two batches without the refused 5 and 6.
    for (int host : {1, 2, 3, 4, 7, 8}) {
        EXPECT_NE(records.find("," + Device(host) + ","), std::string::npos) << host << " is not in the journal";
    }
}

// The README's way to a lab's site host: Ansible on the control node (this
// test's namespace), the site host a local connection whose Python runs in
// the site's network namespace.
TEST_F(FleetPlaybook, TheReadmesRolloutThroughASiteHostThatEntersANetworkNamespace) {
    ASSERT_FALSE(ReadmePlaybook("rollout.yml").empty());
    std::ifstream readme(TIRV_ANSIBLE_README);
    const std::string text((std::istreambuf_iterator<char>(readme)), {});
    const std::string interpreter = "ansible_python_interpreter: ip netns exec lab-north /usr/bin/python3";
    // The inventory below uses this test's namespace in place of the README's lab-north, so the
    // printed form has to be checked on its own.
    ASSERT_NE(text.find(interpreter), std::string::npos) << "the README gives no site host in a namespace";
    Write("sites.yml", R"(
site_hosts:
  hosts:
    lab:
      ansible_connection: local
      ansible_python_interpreter: ip netns exec )" + network->Tool() + R"( /usr/bin/python3
devices:
  children:
    north:
      vars: {site_host: lab, gateway: )" + Device(254) + R"(}
      hosts:
        10.231.0.[1:40]:
)");
    // With false Ansible itself stays outside the tool's namespace; just the module's Python
    // enters it, through the interpreter line above. An interpreter set in the inventory wins over
    // the one from the environment.
    const auto ran = Ansible({"ansible-playbook", "-i", "sites.yml", "rollout.yml"}, false);
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    for (int host = 1; host <= kDevices; ++host) {
        EXPECT_EQ(Writes(Device(host)), 1u) << host;
        // No device is refused here, so the rollout gets past its settings play and the clock play
        // reaches each device once.
        EXPECT_EQ(fleet->Matching("recv device=" + Device(host) + " ", "kind=clock").size(), 1u) << host;
    }
}

TEST_F(FleetPlaybook, TheReadmesRolloutOneRunPerSiteKeepsASitesFailureToItself) {
    for (const std::string name : {"rollout.yml"}) ASSERT_FALSE(ReadmePlaybook(name).empty()) << name;
    // Two sites behind one site host (this namespace); north's 5 and 6 are refused.
    Write("sites.yml", R"(
site_hosts:
  hosts:
    site: {ansible_connection: local}
devices:
  children:
    north:
      vars: {site_host: site, gateway: )" + Device(254) + R"(}
      hosts:
        10.231.0.[1:20]:
        10.231.0.5: {gateway: 10.99.0.1}
        10.231.0.6: {gateway: 10.99.0.1}
    south:
      vars: {site_host: site, gateway: )" + Device(254) + R"(}
      hosts:
        10.231.0.[21:40]:
)");
    // As the README runs them: one ansible-playbook per site, side by side.
    const auto ran = Ansible({"bash", "-c",
                              "for site in north south; do ansible-playbook -i sites.yml rollout.yml --limit \"$site\" "
                              "> \"$site.out\" 2>&1 & done; wait"});
    // A bare wait returns 0 whatever became of the background jobs, so this shows that the shell
    // ran, not that the sites went through. North's failure is read from its output file instead.
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    std::ifstream northOut(dir / "north.out");
    const std::string north((std::istreambuf_iterator<char>(northOut)), {});
    EXPECT_NE(north.find("NO MORE HOSTS LEFT"), std::string::npos) << north;
    for (int host = 1; host <= kDevices; ++host) {
        // North stops earlier than in the run over 40 devices, where 7 and 8 were still written.
        // That fits batches of a tenth of the site: of 20 hosts a batch takes 2, so .1 to .4 go
        // through, .5 and .6 fail together, and .7 is not reached.
        const bool written = host > 20 || (host <= 4);
        EXPECT_EQ(Writes(Device(host)), written ? 1u : 0u) << host;
        EXPECT_EQ(fleet->Matching("recv device=" + Device(host) + " ", "kind=clock").size(), host > 20 ? 1u : 0u)
            << host << ": the clock play runs where the settings play went through";
    }
    // A second run of the settings play changes nothing on the site that went through.
    const auto again = Ansible({"ansible-playbook", "-i", "sites.yml", "rollout.yml", "--limit", "south",
                                "--skip-tags", "clock"});
    // The clock play is skipped because setting a clock would count as a change and hide what is
    // being asked here.
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    for (const auto& [host, counts] : Recap(again.out)) EXPECT_EQ(counts.at("changed"), 0) << host;
}

// What the real run would refuse, check mode refuses too, and nothing is written.
TEST_F(FleetPlaybook, CheckModeFailsWhereTheRealRunWouldAndWritesNothing) {
    // A CSV file, but with a backup's columns. Its exact bytes, line ends included, are compared
    // at the end to show that no record was added to it.
    Write("backup.csv", "host,telemetry_port\r\n10.231.0.1,6024\r\n");
    struct Case {
        std::string name, args, message;
    };
    // args is pasted in behind eight blanks, so a second line in it brings its own eight to stay a
    // key of the same module.
    const std::vector<Case> cases = {
        {"an empty MAC", "mac: \"\"", "mac: an empty value cannot be written"},
        {"a journal that is no journal", "telemetry_port: 6100\n        journal: " + (dir / "backup.csv").string(),
         "is not a tirvctl journal"},
        {"a journal in no folder", "telemetry_port: 6100\n        journal: " + (dir / "none/j.csv").string(),
         (dir / "none/j.csv").string() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("check.yml", R"(
- hosts: all
  connection: local
  gather_facts: false
  tasks:
    - tirv.cont.settings:
        )" + c.args + "\n");
        // Both ways expect the same exit code, the same failed hosts and the same message, which
        // is what makes check mode a reliable forecast.
        for (const bool check : {true, false}) {
            std::vector<std::string> args{"ansible-playbook", "-i", Inventory(), "check.yml"};
            if (check) args.push_back("--check");
            const auto ran = Ansible(args);
            EXPECT_EQ(ran.exitCode, 2) << ran.out << ran.err;
            const auto recap = Recap(ran.out);
            ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << ran.out;
            for (const auto& [host, counts] : recap) EXPECT_EQ(counts.at("failed"), 1) << host;
            EXPECT_NE(ran.out.find(c.message), std::string::npos) << ran.out;
        }
    }
    // Covers all six runs, three cases with and without check mode.
    EXPECT_EQ(Writes(), 0u);
    std::ifstream backup(dir / "backup.csv");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(backup)), {}), "host,telemetry_port\r\n10.231.0.1,6024\r\n");
}

TEST_F(FleetPlaybook, TheReadmesInventoryFileAsPrintedWithTirvctlOnlyOnPath) {
    std::ifstream readme(TIRV_ANSIBLE_README);
    const std::string text((std::istreambuf_iterator<char>(readme)), {});
    const auto start = text.find("```yaml\nplugin: tirv.cont.scan\n");
    ASSERT_NE(start, std::string::npos) << "the README shows no inventory file of the scan plugin";
    // The 8 is the length of "```yaml" and its newline, so the file begins at its plugin line and
    // ends before the closing fence.
    std::string file = text.substr(start + 8, text.find("```", start + 8) - start - 8);
    // Hides the fixture's network inside this test; Ansible() still uses the member.
    const std::string network = "10.20.0.0/24";
    // Has to stop the test when the text is missing: replace() at npos would throw.
    ASSERT_NE(file.find(network), std::string::npos) << file;
    file.replace(file.find(network), network.size(), Device(0) + "/24");
    Write("north.tirv.yml", file);
    const auto listed = Ansible({"ansible-inventory", "-i", "north.tirv.yml", "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err.find("not an executable"), std::string::npos) << listed.err;
    // Parsed without Plain(), since the wrapper around a device's text is what the last line looks
    // for.
    const auto json = nlohmann::json::parse(listed.out);
    EXPECT_EQ(json["_meta"]["hostvars"].size(), static_cast<std::size_t>(kDevices)) << listed.out << listed.err;
    // Device texts show as unsafe values.
    EXPECT_TRUE(json["_meta"]["hostvars"][Device(1)]["mac"].contains("__ansible_unsafe")) << listed.out;
}

// One play of tasks for every device, in a file of the test's folder.
std::string TasksPlay(const std::string& tasks) {
    // The tasks bring their own indentation: four blanks before the dash and a newline at the end.
    return "- hosts: all\n  connection: local\n  gather_facts: false\n  tasks:\n" + tasks;
}

// A module run killed while it holds the reply port and its tirvctl runs over
// the requests of every fork: tirvctl goes on, and each device it wrote is
// reported from that run, never written again.
TEST_F(FleetPlaybook, AHolderKilledMidRunLeavesEveryDeviceItWroteReportedChanged) {
    Write("ports.yml", TasksPlay("    - tirv.cont.settings:\n        telemetry_port: 6100\n"));
    struct stat tool {};
    ASSERT_EQ(stat(("/run/netns/" + network->Tool()).c_str(), &tool), 0);
    // The folder's name is built from the inode of the tool's namespace and the reply port. It has
    // to match the name the modules use, or the loop below waits in vain.
    const std::filesystem::path spool = "/run/lock/tirv-cont-net" + std::to_string(tool.st_ino) + "-udp4000.d";
    Ended ran;
    // The playbook runs in a thread because this one has to catch the holder at work. ran is
    // filled there and must not be read before the join. Forty forks let all the hosts queue up
    // for the port at once.
    std::thread play([&] { ran = Ansible({"ansible-playbook", "-i", Inventory(), "-f", "40", "ports.yml"}); });
    // The holder names its run's files by its process: "run-PID-....out" while tirvctl runs.
    pid_t holder = 0;
    // 12000 tries with 5 ms between them give the holder about a minute to appear.
    for (int tries = 0; tries < 12000 && holder == 0; ++tries) {
        std::error_code error;
        // The overload with an error code yields an empty listing while the folder does not exist
        // yet, where the other one would throw.
        for (const auto& entry : std::filesystem::directory_iterator(spool, error)) {
            const std::string name = entry.path().filename().string();
            // stoi() stops at the first character that is no digit: from "run-1234-x.out" it gets
            // "1234-x.out" and returns 1234.
            if (name.starts_with("run-") && name.ends_with(".out")) holder = std::stoi(name.substr(4));
        }
        if (holder == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The test for 0 matters: kill(0, ...) signals the caller's whole process group, this test
    // included.
    if (holder != 0) kill(holder, SIGKILL);
    // Joined before the first ASSERT, since returning with a thread still joinable would end the
    // whole program.
    play.join();
    ASSERT_NE(holder, 0) << "no holder ran tirvctl: " << ran.out << ran.err;
    EXPECT_EQ(ran.exitCode, 2) << "the killed run's own host fails: " << ran.out << ran.err;
    const auto recap = Recap(ran.out);
    ASSERT_EQ(recap.size(), static_cast<std::size_t>(kDevices)) << ran.out;
    int failed = 0;
    for (const auto& [host, counts] : recap) {
        if (counts.at("failed") == 1) {
            ++failed;
            continue;
        }
        EXPECT_EQ(counts.at("changed"), 1) << host << " was written in this run: " << ran.out;
    }
    EXPECT_EQ(failed, 1) << "only the killed run's own task fails: " << ran.out;
    // A second attempt at a device already written would have reported it as unchanged, so the
    // word must not turn up.
    EXPECT_EQ(ran.out.find("unchanged"), std::string::npos) << ran.out;
    // The proof from the devices' side: even the device of the failed host was written once, by
    // the tirvctl that outlived its parent.
    for (int host = 1; host <= kDevices; ++host) EXPECT_EQ(Writes(Device(host)), 1u) << host << " written again";
}

// A device's text goes in Windows-1251 both ways: written as its bytes, read
// back as the fact, written back with nothing sent; blanks around an address
// go and a MAC's stay; a character the code page has not is refused by name,
// and so is a value of blanks only.
TEST_F(FleetPlaybook, TextsGoInTheDevicesCodePageAndBlankValuesAreRefused) {
    const std::string device = Device(3);
    // Five tasks of which two may send a write, the first and the last. The tasks between them
    // fail by themselves through failed_when when something was changed.
    Write("odd.yml", TasksPlay(R"(    - name: a MAC of two Cyrillic letters
      tirv.cont.settings:
        mac: "MAC-АБ"
    - name: read back as the fact
      tirv.cont.settings_info:
        as_facts: true
    - name: written back as read
      tirv.cont.settings:
        mac: "{{ tirv_cont_settings.mac }}"
      register: back
      failed_when: back.changed or back.commands != []
    - name: its own address, blanks around it
      tirv.cont.settings:
        ip_address: " )" + device + R"( "
      register: trimmed
      failed_when: trimmed.changed or trimmed.after.ip_address != ")" + device + R"("
    - name: a MAC with a blank at its end, taken exactly
      tirv.cont.settings:
        mac: "02-00-04-00-00-05 "
      register: spaced
      failed_when: not spaced.changed or spaced.after.mac != "02-00-04-00-00-05 "
)"));
    const auto ran = Ansible({"ansible-playbook", "-i", Inventory(), "odd.yml", "--limit", device, "--diff"});
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_EQ(Writes(device), 2u) << "the round trip sent a write: " << ran.out;
    const auto states = fleet->Matching("state device=" + device + " ");
    // Keeps size() - 2 below from wrapping around.
    ASSERT_GE(states.size(), 2u);
    // The log escapes bytes outside ASCII, so the line holds a backslash, an x and two hex digits
    // for each letter: C0 and C1 are the two Cyrillic letters in Windows-1251. This is the state
    // after the first write, the next line that after the second.
    EXPECT_NE(states[states.size() - 2].find("mac=\"MAC-\\xC0\\xC1\""), std::string::npos) << states[states.size() - 2];
    EXPECT_NE(states.back().find("mac=\"02-00-04-00-00-05 \""), std::string::npos) << states.back();

    struct Case {
        std::string value, message;
    };
    // The first two show which character is named: the first one without a byte, though others
    // follow it, and the one after a Cyrillic letter that does have a byte.
    const std::vector<Case> refused = {
        {"Ünï-çødé-€", "mac: 'Ü' has no byte in Windows-1251"},
        {"MAC-Аø", "mac: 'ø' has no byte in Windows-1251"},
        {" ", "mac: ' ' is blanks only; an empty value cannot be written"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value);
        Write("refused.yml", TasksPlay("    - tirv.cont.settings:\n        mac: \"" + c.value + "\"\n"));
        for (const bool check : {true, false}) {
            std::vector<std::string> args{"ansible-playbook", "-i", Inventory(), "refused.yml", "--limit", device};
            if (check) args.push_back("--check");
            const auto denied = Ansible(args);
            EXPECT_EQ(denied.exitCode, 2) << denied.out << denied.err;
            EXPECT_NE(denied.out.find(c.message), std::string::npos) << denied.out;
        }
    }
    // Unchanged since the first playbook: none of the refused values reached the device.
    EXPECT_EQ(Writes(device), 2u);
}

// Every EXAMPLES block of every module and plugin, as printed, on this
// test's network: the modules' tasks as plays, the scan plugin's sources
// through ansible-inventory.
class FleetPlaybookExamples : public FleetPlaybook {
protected:
    // The examples move device .41 to .50, which must be free.
    FleetPlaybookExamples() { devices = 45; }
};

TEST_F(FleetPlaybookExamples, EveryExampleWorksAsPrinted) {
    // The script writes the examples into the folder as files, with this test's network as their
    // address prefix.
    const auto written = test::Run({"/usr/bin/python3", TIRV_ANSIBLE_TESTS "/examples.py", (dir / "examples").string(),
                                    "10.231.0"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The scan a site host ran, fetched, as the second inventory example reads it.
    std::filesystem::create_directories(dir / "examples/scans");
    // The shell is there for the redirection. Its relative path works because the programs start
    // in the test's folder, and the folder for scans has to exist by then.
    const auto scanned = Ansible({"bash", "-c", "tirvctl --format json scan 10.231.0.0/24 > examples/scans/north-scan.json"});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    for (const std::string source : {"scan-1.tirv.yml", "scan-2.tirv.yml"}) {
        SCOPED_TRACE(source);
        const auto listed = Ansible({"ansible-inventory", "-i", "examples/" + source, "--list"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.err.find("WARNING"), std::string::npos) << listed.err;
        const auto json = nlohmann::json::parse(listed.out);
        EXPECT_EQ(json["_meta"]["hostvars"].size(), 45u) << listed.out;
        if (source == "scan-1.tirv.yml") {
            // Holds before the plays below run, as they move the devices from port 6024 to 6100.
            EXPECT_EQ(json["port_6024"]["hosts"].size(), 45u) << listed.out;
        }
    }
    Write("examples/hosts.ini", "localhost ansible_connection=local\n[devices]\n10.231.0.[1:45]\n[devices:vars]\n"
                                "site_host=localhost\n");
    // settings.yml goes last: it moves .41 away, and hosts.ini would still send the other plays to
    // the old address.
    for (const std::string play : {"settings_info.yml", "clock.yml", "settings.yml"}) {
        SCOPED_TRACE(play);
        const auto ran = Ansible({"ansible-playbook", "-i", "examples/hosts.ini", "examples/" + play});
        EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
        for (const auto& [host, counts] : Recap(ran.out)) EXPECT_EQ(counts.at("failed"), 0) << host;
    }
    const auto states = FleetNetwork::LastStates(*fleet);
    // Stops here when the move is missing, so the wrong set of devices is not judged by the port
    // check that follows.
    ASSERT_TRUE(states.contains(Device(50))) << "the device was not moved";
    for (const auto& [at, state] : states) EXPECT_NE(state.find("telemetry-port=6100 "), std::string::npos) << state;
    EXPECT_EQ(fleet->Matching("recv ", "kind=clock").size(), 90u) << "two clock tasks for each device";
}

// The rollout of one site host's 200 devices with 50 forks: the forks combine
// into a few tirvctl runs, and every device is written once.
class FleetPlaybookForks : public FleetPlaybook {
protected:
    // Set in the constructor, since SetUp() starts the fleet with this number.
    FleetPlaybookForks() { devices = 200; }
};

TEST_F(FleetPlaybookForks, TwoHundredDevicesWithFiftyForks) {
    const auto ran = Ansible({"ansible-playbook", "-i", Inventory(), "-f", "50", Play()});
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    const auto recap = Recap(ran.out);
    ASSERT_EQ(recap.size(), 200u) << ran.out;
    for (const auto& [host, counts] : recap) {
        EXPECT_EQ(counts.at("changed"), 1) << host;
        EXPECT_EQ(counts.at("ok"), 2) << host << " was read back with the new port";
    }
    // The total and the counts of single devices belong together: with 200 writes and one for each
    // device, none went to an address outside the fleet.
    EXPECT_EQ(Writes(), 200u);
    for (int host = 1; host <= 200; ++host) EXPECT_EQ(Writes(Device(host)), 1u) << host;
    std::ifstream journal(dir / "journal.csv");
    const std::string records((std::istreambuf_iterator<char>(journal)), {});
    for (int host = 1; host <= 200; ++host) {
        // Many forks share one journal here, so a record lost between them would show as a missing
        // address.
        EXPECT_NE(records.find("," + Device(host) + ",6024,"), std::string::npos) << "no record of " << host;
    }
}

}  // namespace
}  // namespace tirv::test
