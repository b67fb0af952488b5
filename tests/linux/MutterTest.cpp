// GNOME's primary from mutter's answer, and the rule that only the mutter
// serving the connection is asked: a private session bus, with this process
// owning DisplayConfig from a thread of its own.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/Mutter.h"

extern char** environ;

namespace {

using Platform::Mutter::AskPrimary;
using Platform::Mutter::PrimaryOfState;
using Platform::Wayland::Primary;

// A reply to GetCurrentState in GVariant text form, with the logical
// monitors given.
GVariant* MutterState(const std::string& logicalMonitors) {
  // Two virtual monitors, Meta-0 and Meta-1, stand fixed in every reply; only the logical
  // monitors, spliced in as the third element, differ from one test to the next.
  const std::string text =
      "(uint32 2, [(('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00'),"
      " [('1920x1080@60.000', 1920, 1080, 60.0, 1.0, [1.0, 2.0],"
      " {'is-current': <true>})], {'is-builtin': <false>}),"
      " (('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01'),"
      " [('2560x1440@60.000', 2560, 1440, 60.0, 1.0, [1.0, 2.0],"
      " {'is-current': <true>})], {'is-builtin': <false>})], " +
      logicalMonitors + ", {'layout-mode': <uint32 2>})";
  GError* error = nullptr;
  // Parsing against the full type makes the text match the reply's layout; in each logical monitor
  // (iiduba(ssss)a{sv}) the two ints are the place, and the boolean after the transform is the
  // primary flag the tests set.
  GVariant* state = g_variant_parse(
      G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"), text.c_str(),
      nullptr, nullptr, &error);
  // A parse error fails the calling test with GLib's message, and the error is freed.
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  // g_variant_parse gives a floating reference; sinking it leaves the caller one strong reference
  // to drop with g_variant_unref.
  return g_variant_ref_sink(state);
}

// The logical monitor flagged true at (1920, 0), with connectors Meta-1 and Meta-2, should give
// names {"Meta-1", "Meta-2"} in that order and the place (1920, 0).
TEST(MutterPrimaryOfState, TheFlaggedLogicalMonitorWithItsConnectorsAndPlace) {
  // As mutter 43 headless answered with two virtual monitors.
  GVariant* state = MutterState(
      "[(0, 0, 1.0, uint32 0, false, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')],"
      " @a{sv} {}),"
      " (1920, 0, 1.0, 0, true, [('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01'),"
      " ('Meta-2', 'MetaVendor', 'MetaVirtualMonitor', '0x02')], {})]");
  const std::optional<Primary> primary = PrimaryOfState(state);
  // The result holds std::string names and plain ints, so the variant can go before the checks.
  g_variant_unref(state);
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->names, (std::vector<std::string>{"Meta-1", "Meta-2"}));
  ASSERT_TRUE(primary->position.has_value());
  EXPECT_EQ(primary->position->first, 1920);
  EXPECT_EQ(primary->position->second, 0);
}

TEST(MutterPrimaryOfState, NothingFromAStrangeOrEmptyAnswer) {
  // One logical monitor, not flagged: no primary to report.
  GVariant* none = MutterState(
      "[(0, 0, 1.0, uint32 0, false, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')],"
      " @a{sv} {})]");
  EXPECT_FALSE(PrimaryOfState(none).has_value());
  g_variant_unref(none);

  // An empty array literal has no type of its own in GVariant text, so it carries the @
  // annotation.
  GVariant* empty = MutterState("@a(iiduba(ssss)a{sv}) []");
  EXPECT_FALSE(PrimaryOfState(empty).has_value());
  g_variant_unref(empty);

  // A tuple of another type altogether, then a null variant, must also give nothing.
  GVariant* other = g_variant_ref_sink(g_variant_new("(u)", 2U));
  EXPECT_FALSE(PrimaryOfState(other).has_value());
  g_variant_unref(other);

  EXPECT_FALSE(PrimaryOfState(nullptr).has_value());
}


// A bus daemon of the test's own, named as the session bus for the process.
class PrivateSessionBus {
 public:
  // The daemon prints its address, ended by a newline, to the inherited pipe descriptor named on
  // its command line; the parent closes its write end so that a failed spawn or a silent daemon
  // ends the read with EOF and an empty address.
  PrivateSessionBus() {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const std::string printAddress = "--print-address=" + std::to_string(pipe[1]);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                          printAddress.c_str(), nullptr};
    if (posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv),
                     environ) != 0) {
      daemon_ = 0;
    }
    close(pipe[1]);
    char buffer[512];
    std::string line;
    ssize_t got = 0;
    // Reads until a newline has arrived or read returns 0 or an error; only the first line is
    // kept.
    while (line.find('\n') == std::string::npos &&
           (got = read(pipe[0], buffer, sizeof buffer)) > 0) {
      line.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe[0]);
    address_ = line.substr(0, line.find('\n'));
    // Setting the variable makes every session-bus lookup in this process, AskPrimary's included,
    // reach this daemon.
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // The daemon is only signalled when spawning succeeded, and is reaped so no zombie remains.
  ~PrivateSessionBus() {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  const std::string& Address() const { return address_; }

 private:
  pid_t daemon_ = 0;
  std::string address_;
};

// Introspection data for the one method; its four out arguments have the types of the reply
// MutterState parses.
constexpr const char* Interface =
    "<node><interface name='org.gnome.Mutter.DisplayConfig'>"
    "<method name='GetCurrentState'>"
    "<arg direction='out' type='u'/><arg direction='out' type='a((ssss)a(siiddada{sv})a{sv})'/>"
    "<arg direction='out' type='a(iiduba(ssss)a{sv})'/><arg direction='out' type='a{sv}'/>"
    "</method></interface></node>";

// Owns DisplayConfig on the bus from a thread and main context of its own,
// answering that Meta-1 is the primary, or never answering; counts the calls.
class DisplayConfigOwner {
 public:
  // Spins until Serve reports that the name was acquired or lost, or that the bus could not be
  // reached, so Owns() is settled once construction returns.
  DisplayConfigOwner(const std::string& address, bool answers) : answers_(answers) {
    thread_ = std::thread([this, address] { Serve(address); });
    while (!ready_.load()) std::this_thread::yield();
  }
  // The loop runs on the serving thread, so quitting is queued on its context; joining then waits
  // for Serve's cleanup.
  ~DisplayConfigOwner() {
    g_main_context_invoke(context_, Quit, this);
    thread_.join();
  }
  int Calls() const { return calls_.load(); }
  bool Owns() const { return owns_.load(); }

 private:
  static gboolean Quit(gpointer data) {
    g_main_loop_quit(static_cast<DisplayConfigOwner*>(data)->loop_);
    return G_SOURCE_REMOVE;
  }

  // Runs on the serving thread; a silent owner keeps the invocation without replying, so the
  // caller waits for an answer that never comes.
  static void Called(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* owner = static_cast<DisplayConfigOwner*>(data);
    ++owner->calls_;
    if (!owner->answers_) {
      owner->unanswered_.push_back(invocation);
      return;
    }
    GVariant* state = MutterState(
        "[(0, 0, 1.0, uint32 0, false, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')],"
        " @a{sv} {}),"
        " (1920, 0, 1.0, 0, true, [('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01')], {})]");
    g_dbus_method_invocation_return_value(invocation, state);
    g_variant_unref(state);
  }

  // owns_ is stored before ready_, so a constructor that sees ready_ also sees owns_ true.
  static void Acquired(GDBusConnection*, const char*, gpointer data) {
    auto* owner = static_cast<DisplayConfigOwner*>(data);
    owner->owns_.store(true);
    owner->ready_.store(true);
  }

  // Losing the name settles the constructor's wait but leaves owns_ false.
  static void Lost(GDBusConnection*, const char*, gpointer data) {
    static_cast<DisplayConfigOwner*>(data)->ready_.store(true);
  }

  // Pushing the context as the thread default makes the connection's method calls and the name
  // callbacks dispatch on this thread's loop.
  void Serve(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) {
      ready_.store(true);
    } else {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Interface, nullptr);
      // Method calls only; the interface has no properties to get or set.
      static const GDBusInterfaceVTable vtable = {Called, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/gnome/Mutter/DisplayConfig",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      const guint name = g_bus_own_name_on_connection(bus, "org.gnome.Mutter.DisplayConfig",
                                                      G_BUS_NAME_OWNER_FLAGS_NONE, Acquired, Lost,
                                                      this, nullptr);
      g_main_loop_run(loop_);
      // Once the loop ends, the name is given up, the held invocations are released, and the
      // connection is closed before its last reference goes.
      g_bus_unown_name(name);
      for (GDBusMethodInvocation* invocation : unanswered_) g_object_unref(invocation);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const bool answers_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Touched only on the serving thread, in Called and after the loop.
  std::vector<GDBusMethodInvocation*> unanswered_;
  // Atomic because the serving thread writes these and the test thread reads them.
  std::atomic<bool> ready_{false};
  std::atomic<bool> owns_{false};
  std::atomic<int> calls_{0};
};

TEST(MutterAskPrimary, OnlyTheOwnerThatIsTheCompositorIsAsked) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  // The pid AskPrimary takes is the compositor's; the owner threads run in this process, so its
  // own pid matches them.
  const int self = static_cast<int>(getpid());

  // Nobody owns the name.
  EXPECT_FALSE(AskPrimary(self).has_value());

  {
    // The owner is some other process than the compositor: never asked.
    DisplayConfigOwner stranger(bus.Address(), true);
    ASSERT_TRUE(stranger.Owns());
    // Neither pid 1 nor 0 is the process owning the name, so no call reaches it.
    EXPECT_FALSE(AskPrimary(1).has_value());
    EXPECT_FALSE(AskPrimary(0).has_value());
    EXPECT_EQ(stranger.Calls(), 0);
  }
  {
    // This process is the compositor, as it is at the other end of a test's
    // socket pair.
    DisplayConfigOwner mutter(bus.Address(), true);
    ASSERT_TRUE(mutter.Owns());
    const std::optional<Primary> primary = AskPrimary(self);
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->names, (std::vector<std::string>{"Meta-1"}));
    // Exactly one GetCurrentState call reaches the owner.
    EXPECT_EQ(mutter.Calls(), 1);
  }
  {
    // Asked, but never answering: given up on.
    DisplayConfigOwner silent(bus.Address(), false);
    ASSERT_TRUE(silent.Owns());
    // The silent owner is called once and no primary comes back.
    EXPECT_FALSE(AskPrimary(self).has_value());
    EXPECT_EQ(silent.Calls(), 1);
  }
}

TEST(MutterAskPrimary, NothingWithoutASessionBus) {
  // With neither the bus address nor a runtime folder set, no session bus can be found.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(AskPrimary(static_cast<int>(getpid())).has_value());
}

}  // namespace
