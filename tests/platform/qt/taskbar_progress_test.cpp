/*
 * Tests taskbar progress on Qt by running a private dbus-daemon, sending launcher-entry Update
 * signals on one bus connection and catching them on another. PrivateBus starts the daemon and
 * reads the address it prints. LauncherListener stores each two-argument signal as an app URI, an
 * object path and a property map, and the progress test checks the sequence of those maps. The
 * second test swaps the factory behind CreateTaskbarProgress and then restores the previous one.
 */
#include "platform/qt/taskbar_progress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <vector>

#include "qt_wait.h"
#include "test_support.h"

namespace {

// Listens for launcher-entry signals on a bus.
class LauncherListener : public QObject {
  Q_OBJECT

 public:
  // One received signal: the first argument, the object path of the message, and the second
  // argument decoded as a property map.
  struct Update {
    QString appUri;
    QString path;
    QVariantMap properties;
  };
  std::vector<Update> updates;

 public slots:
  // Signals without exactly two arguments are ignored, so every stored update has both an app URI
  // and properties.
  void OnUpdate(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2) return;
    updates.push_back({args[0].toString(), message.path(), qdbus_cast<QVariantMap>(args[1])});
  }
};

// A private session bus for the test, so that no desktop's bus is touched; its socket lives in a folder of
// the test (the session configuration would put it in /tmp, where a killed daemon leaves it), bound and
// reached through the folder's short name whatever the length of its path.
class PrivateBus {
 public:
  // With --print-address the daemon writes its address as a line on stdout, and the constructor
  // waits for that line. If the process does not start within 10 seconds, address_ stays empty,
  // and the test checks for that.
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                   QString::fromStdString("--address=unix:path=" + shortName_.File("bus"))});
    if (!daemon_.waitForStarted(10000)) return;
    testing_support::ProcessEventsUntil([&] { return daemon_.canReadLine(); });
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  // Killing the daemon and waiting for it keeps it from outliving the test. The members, including
  // the socket folder, are destroyed only after this body runs.
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(10000);
  }
  const QString& Address() const { return address_; }

 private:
  // This member is declared before shortName_ because members initialise in declaration order, and
  // shortName_ is built from this folder's path.
  testing_support::TempDir socketFolder_;
  testing_support::ShortFolderName shortName_{socketFolder_.Path()};
  QProcess daemon_;
  QString address_;
};

TEST(TaskbarProgress, LauncherEntrySignalCarriesProgressAndVisibility) {
  PK_REQUIRE_TOOL("dbus-daemon");
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon gave no address";
  {
    // Two separately named connections let the sender's signals be observed by a different
    // connection. The same names are used to disconnect after both QDBusConnection objects have
    // left the block.
    QDBusConnection sender = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("pk-taskbar-sender"));
    QDBusConnection receiver = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("pk-taskbar-receiver"));
    ASSERT_TRUE(sender.isConnected());
    ASSERT_TRUE(receiver.isConnected());
    LauncherListener listener;
    ASSERT_TRUE(receiver.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));

    platform::LauncherEntryProgress taskbar(sender, QStringLiteral("application://pallaskop.desktop"));
    taskbar.SetState(nullptr, platform::TaskbarProgress::State::kNormal);
    taskbar.SetValue(nullptr, 37, 100);
    // Four calls are made but only three updates are expected, because the call with a zero total
    // sends nothing.
    taskbar.SetValue(nullptr, 5, 0);  // no total: nothing to show, no signal
    taskbar.SetState(nullptr, platform::TaskbarProgress::State::kNoProgress);
    // After three updates arrive, events are processed once more so that a stray fourth signal
    // would show up in the size check.
    ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return listener.updates.size() >= 3; }));
    QCoreApplication::processEvents();

    ASSERT_EQ(listener.updates.size(), 3u);
    for (const auto& update : listener.updates) {
      EXPECT_EQ(update.appUri, "application://pallaskop.desktop");
      EXPECT_EQ(update.path, platform::LauncherEntryProgress::ObjectPath());
    }
    // kNormal makes the progress visible at 0.0, 37 of 100 becomes 0.37, and kNoProgress hides the
    // progress.
    EXPECT_EQ(listener.updates[0].properties.value("progress-visible").toBool(), true);
    EXPECT_DOUBLE_EQ(listener.updates[0].properties.value("progress").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(listener.updates[1].properties.value("progress").toDouble(), 0.37);
    EXPECT_EQ(listener.updates[2].properties.value("progress-visible").toBool(), false);
  }
  // The named connections are dropped only here, after the QDBusConnection objects in the block
  // are gone.
  QDBusConnection::disconnectFromBus(QStringLiteral("pk-taskbar-sender"));
  QDBusConnection::disconnectFromBus(QStringLiteral("pk-taskbar-receiver"));
}

TEST(TaskbarProgress, FactoryDecidesWhatCreateMakes) {
  int made = 0;
  // The replacement factory counts its calls and returns null. SetTaskbarFactory returns the
  // factory it replaced, which the test puts back afterwards.
  platform::TaskbarFactory previous = platform::SetTaskbarFactory([&]() -> std::unique_ptr<platform::TaskbarProgress> {
    ++made;
    return nullptr;
  });
  EXPECT_EQ(platform::CreateTaskbarProgress(), nullptr);
  EXPECT_EQ(made, 1);
  platform::SetTaskbarFactory(std::move(previous));
  EXPECT_NE(platform::CreateTaskbarProgress(), nullptr) << "the desktop object exists with or without a bus";
}

}  // namespace

#include "taskbar_progress_test.moc"
