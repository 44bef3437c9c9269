// The buyer console as a process of its own, for tests that kill it from outside.
//
//   vq-buyer-child --server http://127.0.0.1:PORT --user NAME --password PASS
//                  [--app-name NAME] [--org-name NAME] STEP...
//
// Steps run in order: "take:PROJECT:N" takes N numbers of a project through the receive page,
// "advance:MS" moves the console's clock on. Then each kept row is printed ("row ORDER PHONE"),
// and "ready EPOCH_MS" once the store has written them; the console then runs until killed.
// Its kept numbers live under $XDG_DATA_HOME/[ORG/]APP like those of the client.
#include "session/AppContext.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/store/TakenNumberStore.h"
#include "platform/Clock.h"
#include "support/RecordingPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdio>

using namespace vq;

namespace {

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "vq-buyer-child: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    std::exit(1);
}

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

template <typename T> T *control(QObject *root, const char *name)
{
    auto *widget = root->findChild<T *>(QString::fromUtf8(name));
    if (!widget)
        fail(QStringLiteral("no control %1").arg(QString::fromUtf8(name)));
    return widget;
}

// Checks `done` every 20 ms; then runs `then`. Fails after 20 s.
void whenTrue(QObject *context, std::function<bool()> done, std::function<void()> then, int triesLeft = 1000)
{
    if (done()) {
        then();
        return;
    }
    if (triesLeft == 0)
        fail(QStringLiteral("a step did not finish"));
    QTimer::singleShot(20, context, [=] { whenTrue(context, done, then, triesLeft - 1); });
}

class Driver final : public QObject
{
public:
    Driver(UserConsole *console, ManualClock *clock, QStringList steps)
        : m_console(console)
        , m_clock(clock)
        , m_steps(std::move(steps))
    { }

    void next()
    {
        if (m_steps.isEmpty()) {
            finish();
            return;
        }
        const QStringList step = m_steps.takeFirst().split(QLatin1Char(':'));
        if (step.value(0) == QLatin1String("advance")) {
            m_clock->advance(step.value(1).toLongLong());
            QTimer::singleShot(0, this, [this] { next(); });
        } else if (step.value(0) == QLatin1String("take") && step.size() == 3) {
            take(step[1], step[2].toInt());
        } else {
            fail(QStringLiteral("unknown step %1").arg(step.join(QLatin1Char(':'))));
        }
    }

private:
    void take(const QString &project, int count)
    {
        ReceivePage *page = m_console->receivePage();
        auto *combo = control<QComboBox>(page, "收码_项目列表");
        auto *search = control<QPushButton>(page, "项目列表搜索按钮4");
        combo->clear();
        page->searchProjects(project);
        whenTrue(
            this, [=] { return search->isEnabled() && combo->count() > 0; },
            [=, this] {
                const int index = combo->findText(
                    QStringLiteral("]") + project + QStringLiteral("-价格："), Qt::MatchContains);
                if (index < 0)
                    fail(QStringLiteral("no project %1").arg(project));
                combo->setCurrentIndex(index);
                const int before = page->model()->rowCount();
                control<QLineEdit>(page, "编辑框_取号_获取数量")->setText(QString::number(count));
                auto *acquire = control<QPushButton>(page, "获取号码");
                acquire->click();
                whenTrue(
                    this, [=] { return acquire->isEnabled() && page->model()->rowCount() == before + count; },
                    [this] { next(); });
            });
    }

    void finish()
    {
        TakenNumberModel *model = m_console->receivePage()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            say(QStringLiteral("row %1 %2")
                    .arg(model->cell(row, TakenNumberModel::OrderId),
                        model->cell(row, TakenNumberModel::Phone)));
        // "ready" only once the store has written every row: nothing is written on the way out.
        m_console->receivePage()->store()->afterWrites(
            this, [this] { say(QStringLiteral("ready %1").arg(m_clock->epochMs())); });
    }

    UserConsole *m_console;
    ManualClock *m_clock;
    QStringList m_steps;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption server(
        QStringLiteral("server"), QStringLiteral("Platform address."), QStringLiteral("url"));
    const QCommandLineOption user(
        QStringLiteral("user"), QStringLiteral("Buyer account."), QStringLiteral("name"));
    const QCommandLineOption password(
        QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("text"));
    const QCommandLineOption appName(QStringLiteral("app-name"), QStringLiteral("Application name."),
        QStringLiteral("name"), QStringLiteral("vq"));
    const QCommandLineOption orgName(
        QStringLiteral("org-name"), QStringLiteral("Organisation name."), QStringLiteral("name"));
    parser.addOptions({server, user, password, appName, orgName});
    parser.addPositionalArgument(QStringLiteral("steps"), QStringLiteral("take:PROJECT:N or advance:MS"));
    parser.process(app);
    QApplication::setApplicationName(parser.value(appName));
    QApplication::setOrganizationName(parser.value(orgName));

    const QUrl url(parser.value(server));
    if (!url.isValid() || url.host().isEmpty())
        fail(QStringLiteral("--server is required"));
    // The console's clock moves only when a step says so; its wall time starts at the system's.
    static ManualClock clock;
    Clock::setInstance(&clock);

    ServerAddress::set(url.host(), QString::number(url.port(80)), false);
    const QString baseUrl = url.toString(QUrl::StripTrailingSlash);
    const LoginOutcome login = LoginFlow::login(baseUrl, parser.value(user), parser.value(password));
    if (login.kind != LoginOutcome::Kind::Buyer)
        fail(QStringLiteral("login refused: %1").arg(login.message));
    SessionState::setCurrent(login.session);

    test::RecordingPrompts prompts;
    AppContext context;
    context.prompts = &prompts;
    context.config.host = url.host();
    context.config.port = QString::number(url.port(80));
    auto *console = new UserConsole(context);
    Driver driver(console, &clock, parser.positionalArguments());
    QObject::connect(console, &UserConsole::versionChecked, &driver, [&](bool passed) {
        if (!passed)
            fail(QStringLiteral("version check failed"));
    });
    QObject::connect(console->receivePage(), &ReceivePage::storeRestored, &driver, [&] { driver.next(); });
    console->show();
    return QApplication::exec();
}
