#include "UnderWine.h"
#include "binding/DesktopOpener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Opening a file in the desktop's program for its type: true only when the desktop confirms it.
// Windows asks the shell, which finds the program through the file type's registration; elsewhere
// the desktop's opener program (xdg-open) answers by its exit code.
class TestDesktopOpener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registeredTypeOpens();
    void unknownTypeIsNotConfirmed();
    void openerAnswers_data();
    void openerAnswers();

private:
    QTemporaryDir m_dir;
};

namespace {

QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

bool waitForFile(const QString& path, int withinMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < withinMs)
        QTest::qWait(100);
    return QFile::exists(path);
}

#ifdef Q_OS_WIN
const QString testType = QStringLiteral(".pellmarktest");

// Where a user registers a file type: his own classes, which Windows merges into HKEY_CLASSES_ROOT.
// Wine 8 does not merge them, so there the type also goes into the machine's classes.
QStringList classesKeys()
{
    QStringList keys{QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes")};
    if (runningUnderWine())
        keys << QStringLiteral("HKEY_CLASSES_ROOT");
    return keys;
}

// Registers the test's file type, opened by a command that copies the file to `copy`.
void registerType(const QString& copy)
{
    for (const QString& key : classesKeys()) {
        QSettings classes(key, QSettings::NativeFormat);
        classes.setValue(testType + QStringLiteral("/."), QStringLiteral("Pellmark.TestFile"));
        classes.setValue(QStringLiteral("Pellmark.TestFile/shell/open/command/."),
                         QStringLiteral("cmd.exe /c copy \"%1\" \"%2\"")
                             .arg(QStringLiteral("%1"), QDir::toNativeSeparators(copy)));
        classes.sync();
    }
}

void unregisterType()
{
    for (const QString& key : classesKeys()) {
        QSettings classes(key, QSettings::NativeFormat);
        classes.remove(testType);
        classes.remove(QStringLiteral("Pellmark.TestFile"));
    }
}
#endif

} // namespace

void TestDesktopOpener::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestDesktopOpener::registeredTypeOpens()
{
#ifdef Q_OS_WIN
    const QString copy = m_dir.filePath(QStringLiteral("opened.txt"));
    registerType(copy);
    const QString file =
        writeFile(m_dir.filePath(QStringLiteral("Export 2026-12-13 09.05.07") + testType), "rows");
    QVERIFY(!file.isEmpty());
    const bool opened = openInDesktop(file);
    const bool copied = waitForFile(copy, 20000);
    unregisterType();
    QVERIFY(opened);
    QVERIFY2(copied, "the registered program did not get the file");
#else
    QSKIP("Windows' file-type registration");
#endif
}

void TestDesktopOpener::unknownTypeIsNotConfirmed()
{
#ifdef Q_OS_WIN
    const QString file =
        writeFile(m_dir.filePath(QStringLiteral("nothing opens this.pellmark-unknown")), "x");
    QVERIFY(!file.isEmpty());
    QVERIFY(!openInDesktop(file));
    QVERIFY(!openInDesktop(m_dir.filePath(QStringLiteral("missing.pdf"))));
#else
    QSKIP("Windows' shell; elsewhere the opener's exit code says it");
#endif
}

void TestDesktopOpener::openerAnswers_data()
{
    QTest::addColumn<QByteArray>("opener");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("opens") << QByteArray("#!/bin/sh\ncp \"$1\" \"$1.opened\"\n") << true;
    QTest::newRow("no program for the type") << QByteArray("#!/bin/sh\nexit 3\n") << false;
    QTest::newRow("still running when the time is up") << QByteArray("#!/bin/sh\nsleep 30\n") << false;
    QTest::newRow("no opener at all") << QByteArray() << false;
}

void TestDesktopOpener::openerAnswers()
{
#ifdef Q_OS_WIN
    QSKIP("the free desktops' opener program");
#else
    QFETCH(QByteArray, opener);
    QFETCH(bool, confirmed);
    QString program = m_dir.filePath(QStringLiteral("no-such-opener"));
    if (!opener.isEmpty()) {
        program = writeFile(m_dir.filePath(QStringLiteral("opener-%1").arg(QTest::currentDataTag())), opener);
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString file = writeFile(m_dir.filePath(QStringLiteral("receipt.pdf")), "%PDF");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(openInDesktop(file, program, 1000), confirmed);
    QVERIFY(timer.elapsed() < 10000);
    if (confirmed)
        QVERIFY(QFile::exists(file + QStringLiteral(".opened")));
#endif
}

QTEST_MAIN(TestDesktopOpener)
#include "TestDesktopOpener.moc"
