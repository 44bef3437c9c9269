/*
 * Collects an application for a receiving project (name, keyword, country, message template,
 * price) and sends it in the background. The keyword field is refilled from the template on every
 * template change. The country list loads at most once successfully, tracked by m_countryState; an
 * empty result allows another try. A hidden tab keeps a second, send-code form. Both forms build a
 * ProjectApplication and go through send, which keeps the trigger disabled until the reply is
 * shown.
 */
#include "buyer/pages/ProjectApplyPage.h"

#include "session/SessionState.h"
#include "buyer/ProjectApplication.h"
#include "platform/Background.h"
#include "ui/Prompts.h"
#include "ui/NamedControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vq {

namespace {

// Blank counts as empty for the checks; what is sent is the text as typed.
bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

ProjectApplyPage::ProjectApplyPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("申请"));
    createLayout();
    // textChanged also fires on programmatic changes, and the keyword is overwritten each time, so
    // a keyword typed by hand is replaced at the next template edit.
    connect(m_template, &QPlainTextEdit::textChanged, this,
        [this] { m_keyword->setText(keywordOf(m_template->toPlainText())); });
    connect(m_applyButton, &QPushButton::clicked, this, &ProjectApplyPage::apply);
    connect(m_sendApplyButton, &QPushButton::clicked, this, &ProjectApplyPage::applySendCode);
}

void ProjectApplyPage::createLayout()
{
    auto *instructions = new QLabel(
        QStringLiteral("1.请输入完整的短信内容\n2.输入好后会自动识别然后申请即可"), this);
    instructions->setStyleSheet(QStringLiteral("color: #a8623b;"));

    auto *group = new QGroupBox(QStringLiteral("申请收码项目"), this);
    group->setObjectName(QStringLiteral("申请收码项目"));
    m_name = namedEdit(group, QStringLiteral("编辑框_项目名称"));
    m_keyword = namedEdit(group, QStringLiteral("编辑框_项目关键字"));
    m_country = namedCombo(group, QStringLiteral("申请项目_国家"));
    m_template = new QPlainTextEdit(group);
    m_template->setObjectName(QStringLiteral("编辑框_项目模板"));
    m_template->setAccessibleName(QStringLiteral("编辑框_项目模板"));
    // Tab moves focus to the price field instead of inserting a tab into the template.
    m_template->setTabChangesFocus(true);
    m_template->setMinimumHeight(110);
    m_price = namedEdit(group, QStringLiteral("编辑框_项目价格"), QStringLiteral("0.4"));
    m_applyButton = namedButton(group, QStringLiteral("按钮项目申请"), QStringLiteral("申请"));

    auto *form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    form->addRow(QStringLiteral("项目名称:"), m_name);
    form->addRow(QStringLiteral("关键字:"), m_keyword);
    form->addRow(QStringLiteral("项目国家:"), m_country);
    form->addRow(QStringLiteral("短信模板:"), m_template);
    form->addRow(QStringLiteral("项目价格:"), m_price);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_applyButton);
    form->addRow(buttonRow);

    auto *row = new QHBoxLayout;
    row->addWidget(group, 3);
    row->addStretch(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(instructions);
    layout->addLayout(row);
    layout->addStretch();

    // The send-code form lies outside what the console shows; it is kept, out of view.
    m_sendCodeTabs = new QTabWidget(this);
    m_sendCodeTabs->setObjectName(QStringLiteral("选择夹5"));
    m_sendCodeTabs->setAccessibleName(QStringLiteral("选择夹5"));
    m_sendCodeTabs->addTab(new QWidget(m_sendCodeTabs), QStringLiteral("收码申请-人工"));
    m_sendCodeTabs->addTab(buildSendCodeForm(), QStringLiteral("发码申请-人工"));
    m_sendCodeTabs->hide();
}

QWidget *ProjectApplyPage::buildSendCodeForm()
{
    // Parented to m_sendCodeTabs, so createLayout must create the tab widget before calling this.
    auto *page = new QWidget(m_sendCodeTabs);
    auto *instructions = new QLabel(QStringLiteral("1.请输入完整的短信内容\n2.输入好后会自动识别然后申请即可\n"
                                                   "3.发送的号码一项目一个号码，如需多个请表明并申请多个发码业务"),
        page);
    auto *group = new QGroupBox(QStringLiteral("申请发码项目"), page);
    group->setObjectName(QStringLiteral("申请发码项目"));
    m_sendName = namedEdit(group, QStringLiteral("编辑框_项目名称1"));
    m_sendPrice = namedEdit(group, QStringLiteral("编辑框_项目价格1"));
    m_sendCountry = namedCombo(group, QStringLiteral("申请项目_国家1"));
    m_sendTemplate = namedEdit(group, QStringLiteral("编辑框_项目模板1"), QStringLiteral("发码这里写发送手机号"));
    m_sendApplyButton = namedButton(group, QStringLiteral("按钮项目申请1"), QStringLiteral("申请"));
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("项目名称:"), m_sendName);
    form->addRow(QStringLiteral("项目价格:"), m_sendPrice);
    form->addRow(QStringLiteral("项目国家:"), m_sendCountry);
    form->addRow(QStringLiteral("发送号码:"), m_sendTemplate);
    form->addRow(m_sendApplyButton);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(instructions);
    layout->addWidget(group);
    return page;
}

void ProjectApplyPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is asked for when the console is first activated; coming to the page before
    // that (a desktop that never activates the console), or after a load that brought
    // nothing, asks for it here.
    if (m_countryState == CountryState::NotLoaded)
        loadCountries();
}

// The Loading state stops a second request while one is in flight, and Loaded stops any later one.
// Each combo item shows the country's item text and keeps its name as data. An empty answer resets
// the state to NotLoaded, so the next show tries again. countriesLoaded reports the count, which
// can be 0.
void ProjectApplyPage::loadCountries()
{
    if (m_countryState != CountryState::NotLoaded)
        return;
    m_countryState = CountryState::Loading;
    runInBackground(
        this, [api = sessionApi()](std::stop_token stop) { return fetchCountries(api, std::move(stop)); },
        [this](const QList<CountryChoice> &countries) {
            m_country->clear();
            for (const CountryChoice &country : countries)
                m_country->addItem(country.itemText(), country.name);
            m_countryState = countries.isEmpty() ? CountryState::NotLoaded : CountryState::Loaded;
            emit countriesLoaded(int(countries.size()));
        });
}

QString ProjectApplyPage::countryOf(const QComboBox *combo)
{
    // The name is kept as item data: a country name with a "-" in it stays whole.
    return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
}

// Returns early while a send from this button is in flight. Blank fields reach applicationRefusal
// as empty strings; the price is not checked here. The name sent is the country, a dash and the
// typed name, as typed: country X and name Y give "X-Y".
void ProjectApplyPage::apply()
{
    if (!m_applyButton->isEnabled())
        return;
    const QString country = countryOf(m_country);
    const QString smsTemplate = m_template->toPlainText();
    const QString refusal = applicationRefusal(blank(country) ? QString() : country,
        blank(m_name->text()) ? QString() : m_name->text(), blank(m_keyword->text()) ? QString() : m_keyword->text(),
        blank(smsTemplate) ? QString() : smsTemplate);
    if (!refusal.isEmpty()) {
        showReplyText(*m_context.prompts, this, refusal);
        return;
    }
    ProjectApplication application;
    application.kind = QStringLiteral("短信");
    application.keyword = m_keyword->text();
    application.smsTemplate = smsTemplate;
    application.name = country + QLatin1Char('-') + m_name->text();
    application.price = m_price->text();
    send(application, m_applyButton);
}

// Only the country is checked. The keyword is fixed, and the send number serves both as the
// template and inside the name: country X, name Y and number Z give "X-Y(Z)".
void ProjectApplyPage::applySendCode()
{
    if (!m_sendApplyButton->isEnabled())
        return;
    const QString country = countryOf(m_sendCountry);
    if (blank(country)) {
        showReplyText(*m_context.prompts, this, QStringLiteral("国家不正确"));
        return;
    }
    ProjectApplication application;
    application.kind = QStringLiteral("发短信");
    application.keyword = QStringLiteral("发码");
    application.smsTemplate = m_sendTemplate->text();
    application.name = country + QLatin1Char('-') + m_sendName->text() + QLatin1Char('(') + m_sendTemplate->text()
        + QLatin1Char(')');
    application.price = m_sendPrice->text();
    send(application, m_sendApplyButton);
}

void ProjectApplyPage::send(const ProjectApplication &application, QPushButton *trigger)
{
    // Disabled until the reply is handled: a double click applies once.
    trigger->setEnabled(false);
    // The application is captured by value for the worker. The reply handler enables the trigger
    // again before showing the message, and it emits applicationFinished after every reply,
    // whether the application succeeded or not.
    runInBackground(
        this,
        [api = sessionApi(), application](std::stop_token stop) {
            return applyForProject(api, application, std::move(stop));
        },
        [this, trigger](const QString &message) {
            trigger->setEnabled(true);
            showReplyText(*m_context.prompts, this, message);
            emit applicationFinished();
        });
}

} // namespace vq
