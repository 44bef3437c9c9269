/*
 * Runs the login window: it builds the form, restores the remembered account and password, and
 * fetches the site domain in the background for the web links. On Enter or the button it runs the
 * login exchange on a worker. The outcome comes back on the GUI thread to onOutcome, which stores
 * the session, may offer to set a security code, and finally emits loggedIn and deletes the
 * window. m_running allows one attempt at a time, m_filling keeps restored values from being
 * written back, and m_domainPending with m_heldPage let a link clicked early open once the domain
 * arrives.
 */
#include "app/LoginWindow.h"

#include "session/ServerAddress.h"
#include "session/ServerTextFile.h"
#include "session/SettingsStore.h"
#include "merchant/console/ConfigCentreWindow.h"
#include "platform/Background.h"
#include "platform/SettingsFile.h"
#include "ui/LoadingWindow.h"
#include "ui/Prompts.h"
#include "ui/Skin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace vq {

namespace {

// Link labels get a "link" property and a pointing-hand cursor. QLabel has no click signal, so
// their clicks are caught by the window's event filter.
QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, bool link = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    if (link) {
        label->setProperty("link", true);
        label->setCursor(Qt::PointingHandCursor);
    }
    return label;
}

} // namespace

LoginWindow::LoginWindow(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QStringLiteral("VQ登录"));
    setFixedSize(349, 234);
    // The layout must exist before connectLayout, which wires its edits and button.
    createLayout();
    connectLayout();

    // Logins read ServerAddress::baseUrl(), so the configured host, port and scheme are stored
    // before anything can start one.
    ServerAddress::set(m_context.config.host, m_context.config.port, m_context.config.useHttps);
    fetchSiteDomain();

    // Remembered account and password; typing before they arrive wins.
    m_context.settings->read(settings::accountSection, settings::loginAccountKey, this, [this](const QString &value) {
        if (m_account->text().isEmpty()) {
            // m_filling keeps the textChanged handlers from writing the value just read straight
            // back to the settings.
            m_filling = true;
            m_account->setText(value);
            m_filling = false;
        }
    });
    m_context.settings->read(settings::accountSection, settings::loginPasswordKey, this, [this](const QString &value) {
        if (m_password->text().isEmpty()) {
            m_filling = true;
            m_password->setText(value);
            m_filling = false;
        }
    });

    Skin::apply(this, Skin::kLogin);
    const QColor editBackground = Skin::loginEditBackground(Skin::kLogin);
    // Each edit box gets the skin's login edit colour as its Base (text field) colour.
    for (QLineEdit *edit : {m_account, m_password}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, editBackground);
        edit->setPalette(palette);
    }

    // Every start defaults the merchant's SMS intake to the modem-pool database.
    m_context.settings->write(settings::loginConfigSection, settings::smsUploadModeKey, QStringLiteral("1"));
}

LoginWindow::~LoginWindow()
{
    // showLoading(false) nulls m_loading, and the QPointer nulls itself if the window is
    // destroyed, so only a loading window still alive is deleted here.
    delete m_loading;
}

void LoginWindow::createLayout()
{
    m_noticeLink = makeLabel(this, QStringLiteral("标签4"), QStringLiteral("r a r e "), true);
    m_noticeLink->setAlignment(Qt::AlignCenter);
    m_noticeLink->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    // The separator is a row of 40 dashes, centred.
    auto *separator = makeLabel(this, QStringLiteral("透明标签3"), QString(40, QLatin1Char('-')));
    separator->setAlignment(Qt::AlignCenter);
    separator->setStyleSheet(QStringLiteral("color: #9aa1ab;"));

    auto *accountLabel = makeLabel(this, QStringLiteral("透明标签1"), QStringLiteral("账号:"));
    m_account = new QLineEdit(this);
    m_account->setObjectName(QStringLiteral("编辑框账号"));
    m_account->setAccessibleName(QStringLiteral("编辑框账号"));
    auto *passwordLabel = makeLabel(this, QStringLiteral("透明标签2"), QStringLiteral("密码:"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("编辑框密码"));
    m_password->setAccessibleName(QStringLiteral("编辑框密码"));
    m_password->setEchoMode(QLineEdit::Password);

    m_loginButton = new QPushButton(QStringLiteral("登录"), this);
    m_loginButton->setObjectName(QStringLiteral("提现"));
    // Not auto-default: Enter is handled by the event filter and keyPressEvent, which decide
    // whether the loading window shows.
    m_loginButton->setAutoDefault(false);

    m_configLink = makeLabel(this, QStringLiteral("标签2"), QStringLiteral("[配置客户端]"), true);
    m_siteLink = makeLabel(this, QStringLiteral("标签3"), QStringLiteral("[官方网站]"), true);
    m_registerLink = makeLabel(this, QStringLiteral("标签1"), QStringLiteral("[注册账号]"), true);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("登录进度条"));
    m_progress->setAccessibleName(QStringLiteral("登录进度条"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->addWidget(accountLabel, 0, 0);
    form->addWidget(m_account, 0, 1);
    form->addWidget(passwordLabel, 1, 0);
    form->addWidget(m_password, 1, 1);
    // The button spans both rows, to the right of the account and password boxes.
    form->addWidget(m_loginButton, 0, 2, 2, 1);
    m_loginButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto *links = new QHBoxLayout;
    links->addWidget(m_configLink);
    links->addStretch();
    links->addWidget(m_siteLink);
    links->addWidget(m_registerLink);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 10, 18, 10);
    layout->addWidget(m_noticeLink);
    layout->addWidget(separator);
    layout->addLayout(form);
    layout->addLayout(links);
    layout->addWidget(m_progress);

    // The filter turns left-button releases on these labels into link actions, and Enter in the
    // two edits into a login.
    for (QLabel *link : {m_noticeLink, m_configLink, m_siteLink, m_registerLink})
        link->installEventFilter(this);
    m_account->installEventFilter(this);
    m_password->installEventFilter(this);
}

void LoginWindow::connectLayout()
{
    connect(m_loginButton, &QPushButton::clicked, this, [this] { login(true); });
    // Every keystroke is saved at once, except while m_filling marks a restored value being put
    // in.
    connect(m_account, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_filling)
            m_context.settings->write(settings::accountSection, settings::loginAccountKey, text);
    });
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_filling)
            m_context.settings->write(settings::accountSection, settings::loginPasswordKey, text);
    });
}

void LoginWindow::fetchSiteDomain()
{
    // Set before the worker starts and cleared only in its reply, so openSitePage does not start a
    // second fetch meanwhile.
    m_domainPending = true;
    runInBackground(
        this, [](std::stop_token stop) { return fetchServerTextFile(QStringLiteral("/yuming.txt"), std::move(stop)); },
        [this](const QString &domain) {
            m_domainPending = false;
            m_siteDomain = domain;
            ServerAddress::setSiteDomain(domain);
            // A link clicked while the file was on its way opens now; without a domain
            // there is no page to open, and the next click asks the server again.
            const QString held = std::exchange(m_heldPage, QString());
            if (!held.isEmpty() && !domain.isEmpty())
                m_context.prompts->openUrl(ServerAddress::sitePageUrl(held));
        });
}

// Only the latest early click is kept: each call overwrites m_heldPage, and that page opens when
// the pending fetch returns.
void LoginWindow::openSitePage(const QString &path)
{
    // Without the domain the address would be "http://" + path: hold the click instead.
    if (!m_siteDomain.isEmpty()) {
        m_context.prompts->openUrl(ServerAddress::sitePageUrl(path));
        return;
    }
    m_heldPage = path;
    if (!m_domainPending)
        fetchSiteDomain();
}

bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Clicks act on release and are then passed on; only Enter in the edits is consumed below.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_noticeLink)
            openSitePage(QStringLiteral("/sy/gg"));
        else if (watched == m_siteLink)
            openSitePage(QStringLiteral("/sy"));
        else if (watched == m_registerLink)
            openSitePage(QStringLiteral("/user"));
        else if (watched == m_configLink) {
            // The configuration window runs modally, so this filter call returns only after it
            // closes.
            ConfigCentreWindow centre(m_context, this);
            centre.exec();
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == m_account || watched == m_password)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the password box sets 50 only when no login is running; login() then sets
            // 30 for the new attempt.
            if (watched == m_password && !m_running)
                m_progress->setValue(50);
            login(true);
            // Consumed, so neither the edit nor the window's keyPressEvent sees this Enter, and
            // one key press starts one login.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reached only when the filter has not consumed the Enter, that is, when focus is outside both
// edits.
void LoginWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter on the window itself (no edit box focused) logs in without the loading window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        login(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The loading window is created on first use and reused while shown. Hiding it closes it and
// schedules its deletion, and the next show creates a new one.
void LoginWindow::showLoading(bool on)
{
    if (on) {
        if (!m_loading)
            m_loading = new LoadingWindow(this);
        m_loading->show();
        m_loading->raise();
    } else if (m_loading) {
        m_loading->close();
        m_loading->deleteLater();
        m_loading = nullptr;
    }
}

void LoginWindow::login(bool withLoading)
{
    // A second Enter or click during an attempt is ignored; finishAttempt clears the flag.
    if (m_running)
        return;
    m_running = true;
    if (withLoading)
        showLoading(true);
    m_loginButton->setEnabled(false);
    m_progress->setValue(30);
    // The texts are copied on the GUI thread; the worker gets only these copies and the base URL.
    const QString account = m_account->text();
    const QString password = m_password->text();
    const QString baseUrl = ServerAddress::baseUrl();
    runInBackground(
        this,
        [baseUrl, account, password](std::stop_token stop) {
            return LoginFlow::login(baseUrl, account, password, std::move(stop));
        },
        [this](const LoginOutcome &outcome) { onOutcome(outcome); });
}

void LoginWindow::onOutcome(const LoginOutcome &outcome)
{
    showLoading(false);
    // A network failure stores no session; the progress returns to 0 and the button is enabled
    // again.
    if (outcome.kind == LoginOutcome::Kind::NetworkFailure) {
        showReplyText(*m_context.prompts, this, outcome.message); // empty: the network hint
        m_progress->setValue(0);
        finishAttempt();
        return;
    }
    m_progress->setValue(100);
    // Kept from every reply that parsed, refusals included; the next login overwrites it.
    SessionState::setCurrent(outcome.session);
    // A refusal shows the platform's text and resets the attempt; the session has already been
    // stored above.
    if (outcome.kind == LoginOutcome::Kind::Refused) {
        showReplyText(*m_context.prompts, this, outcome.message);
        m_progress->setValue(0);
        finishAttempt();
        return;
    }
    // Both branches end in enterConsole; the security-code branch only asks first.
    if (outcome.needsSecurityCode)
        askSecurityCode(outcome.kind);
    else
        enterConsole(outcome.kind);
}

// Declining goes straight to the console. Accepting posts the typed code, possibly empty, with the
// token that onOutcome stored, shows the platform's reply, and enters the console whatever the
// reply says.
void LoginWindow::askSecurityCode(LoginOutcome::Kind target)
{
    if (!m_context.prompts->askYesNo(this, QStringLiteral("您的安全码未设置，是否设置？"))) {
        enterConsole(target);
        return;
    }
    const QString title = QStringLiteral("设置您的安全码");
    // A cancelled box sends the empty text, as the platform expects.
    const Prompts::Input input = m_context.prompts->inputText(this, title, title, true);
    const ApiClient api = sessionApi();
    runInBackground(
        this,
        [api, code = input.text](std::stop_token stop) { return LoginFlow::setSecurityCode(api, code, std::move(stop)); },
        [this, target](const QString &message) {
            showReplyText(*m_context.prompts, this, message);
            enterConsole(target);
        });
}

void LoginWindow::enterConsole(LoginOutcome::Kind target)
{
    // The current box texts are written here regardless of the textChanged handlers, including
    // values that were restored under m_filling.
    m_context.settings->write(settings::accountSection, settings::loginAccountKey, m_account->text());
    m_context.settings->write(settings::accountSection, settings::loginPasswordKey, m_password->text());
    finishAttempt();
    // loggedIn is emitted while this window still exists; the receiver opens the console, and
    // deleteLater removes this window after the current event.
    emit loggedIn(target);
    close();
    deleteLater();
}

void LoginWindow::finishAttempt()
{
    // The progress bar keeps the value the outcome set; only the running flag and the button are
    // reset.
    m_running = false;
    m_loginButton->setEnabled(true);
}

} // namespace vq
