// Pages "申请", "转码" and "代理" of the buyer console, driven offscreen by control names
// against the emulator: the application with its keyword cut from a pasted SMS and its
// country list, the forwarding template in vq.ini, the invitation link and the sample
// pictures.
#include "BuyerFixture.h"
#include "account/BalanceRefresh.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "buyer/ProjectApplication.h"
#include "buyer/UserConsole.h"
#include "buyer/pages/AgentPage.h"
#include "buyer/pages/AgentPicturesWindow.h"
#include "buyer/pages/ForwardPage.h"
#include "buyer/pages/ProjectApplyPage.h"
#include "platform/SettingsFile.h"
#include "platform/UrlEncoding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;
using namespace vq::test;

class TestBuyerPages final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    UserConsole *m_console = nullptr;

    QString iniPath() const { return m_dir->filePath(QStringLiteral("vq.ini")); }

    template <typename T> T *control(const char *name) const
    {
        return findControl<T>(m_console, name);
    }
    ProjectApplyPage *applyPage() const { return control<ProjectApplyPage>("申请"); }
    QComboBox *countries() const { return control<QComboBox>("申请项目_国家"); }
    QPushButton *applyButton() const { return control<QPushButton>("按钮项目申请"); }
    QPlainTextEdit *smsTemplate() const { return control<QPlainTextEdit>("编辑框_项目模板"); }

    static void setSession(const std::function<void(SessionState &)> &change)
    {
        SessionState state = SessionState::current();
        change(state);
        SessionState::setCurrent(state);
    }

    // Opens the console with vq.ini in the test's folder and waits until its start-up
    // requests (balance, and the country list unless asked not to) are answered.
    bool open(bool waitForCountries = true)
    {
        m_console = m_fx.openConsole(true, [this](AppContext &c) { c.settings = m_settings.get(); });
        if (!m_console)
            return false;
        m_console->hideAnnouncement();
        m_console->activateWindow();
        if (!QTest::qWaitFor([this] { return !m_console->balanceRefresh()->busy(); }))
            return false;
        if (waitForCountries && !QTest::qWaitFor([this] { return countries()->count() > 0; }))
            return false;
        m_fx.sim().control().clearJournal();
        m_fx.prompts().clear();
        return true;
    }

    void closeConsole()
    {
        delete m_console;
        m_console = nullptr;
    }

    bool selectCountry(const QString &name)
    {
        for (int i = 0; i < countries()->count(); ++i) {
            if (countries()->itemData(i).toString() == name) {
                countries()->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }

    // Types a text character by character as an input method commits it (QTest's key
    // clicks take ASCII only).
    static void typeText(QWidget *widget, const QString &text)
    {
        for (const QChar c : text) {
            QInputMethodEvent event;
            event.setCommitString(QString(c));
            QApplication::sendEvent(widget, &event);
        }
    }

    // Pastes a text into the template box the way a paste does.
    void pasteSms(const QString &text)
    {
        smsTemplate()->clear();
        smsTemplate()->insertPlainText(text);
    }

    // Clicks "申请" and waits until its reply has been shown.
    bool clickApply()
    {
        QSignalSpy finished(applyPage(), &ProjectApplyPage::applicationFinished);
        QTest::mouseClick(applyButton(), Qt::LeftButton);
        return finished.wait(5000);
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        // A country whose name carries the separator of the item text.
        m_fx.sim().store().exec("INSERT INTO countries (name, code) VALUES ('几内亚-比绍', '245')");
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_settings = std::make_unique<SettingsStore>(iniPath());
    }

    void cleanup()
    {
        m_fx.stop();
        m_console = nullptr;
        m_settings.reset();
        m_dir.reset();
    }

    // Every control of the three pages carries its name and its text.
    void controlTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const char *text) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(text);
        };
        row("编辑框_项目价格", "0.4");
        row("按钮项目申请", "申请");
        row("申请收码项目", "申请收码项目");
        row("编辑框_项目模板1", "发码这里写发送手机号");
        row("编辑框_转发模板", "【Mu-SMS测试】尊敬的客户您好！您的获取的验证码为:(x)");
        row("发码测试", "测试");
        row("选择框_QQ转发", "开启转码");
        row("选择框_隐藏手机号转发", "隐藏手机号");
        row("选择框_转发模式一", "模式一");
        row("选择框_转发模式二", "模式二");
        row("选择框_模式二手机号", "手机号");
        row("选择框_模式二验证码", "验证码");
        row("选择框_模式二短信内容", "短信内容");
        row("转发（支持土豆,微信,QQ等各种聊天窗口）", "转发（支持土豆,微信,QQ等各种聊天窗口）");
        row("透明标签11",
            "使用方法：\n1.先把右侧的十字图标拖放到需要转发的聊天窗口，然后点击开启转码；\n"
            "2.注意对话框显示的名称和需要转发的名称是否一致,如果不一致请重新拖放；\n"
            "3.转发期间请不要点击其他聊天窗口！否则发送的窗口不一致会发送到其他窗口！");
        row("编辑框1", "");
        row("透明标签29", "推广链接：");
        row("透明标签30", "通过您的推广链接注册的用户您享有分成，全网最高!分成仅可提现! .");
        row("复制链接", "复制链接");
        row("透明标签33", "推广积分：");
        row("透明标签23", "代理说明【持续更新】");
        row("透明标签24", "1、单独的代理平台(含管理端和用户端)");
        row("透明标签22", "2、单独的管理用户(用户不存在本平台系统内)");
        row("透明标签21", "3、单独的项目价格设置");
        row("透明标签20", "4、单独的用户充值渠道");
        row("透明标签15", "5、支持API文档对接");
        row("透明标签25", "6、自备服务器和域名，扣除1000积分作为搭建费用");
        row("按钮3", "查看图片");
        row("代理说明", "代理说明");
        row("邀请注册", "邀请注册");
    }
    void controlTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The pages alone: no console needed to read their controls.
        QWidget holder;
        const AppContext context = m_fx.context();
        new ProjectApplyPage(context, &holder);
        new ForwardPage(context, &holder);
        new AgentPage(context, &holder);
        QWidget *widget = holder.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QString shown;
        if (auto *label = qobject_cast<QLabel *>(widget))
            shown = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            shown = edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            shown = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            shown = group->title();
        QCOMPARE(shown, text);
        if (qobject_cast<QLineEdit *>(widget))
            QCOMPARE(widget->accessibleName(), name);
        auto *modes = holder.findChild<QTabWidget *>(QStringLiteral("选择夹2"));
        QVERIFY(modes);
        QCOMPARE(modes->tabText(0), QStringLiteral("模式一"));
        QCOMPARE(modes->tabText(1), QStringLiteral("模式二"));
    }

    // The list is asked for once, when the console first comes to the front: no token, no
    // sign, "s" empty. Each item is name "-" code.
    void countriesOnFirstActivation()
    {
        m_fx.sim().control().setFault("/api/sh/shenhe", {sim::FaultKind::Delay, 200, 1});
        // Not waiting for the version check: the load may start (and end) while it runs, so
        // the spy goes on before any event is handled.
        m_console = m_fx.openConsole(false, [this](AppContext &c) { c.settings = m_settings.get(); });
        QVERIFY(m_console);
        QSignalSpy loaded(applyPage(), &ProjectApplyPage::countriesLoaded);
        m_console->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QCOMPARE(loaded.first().first().toInt(), 11);
        QCOMPARE(countries()->count(), 11);
        QCOMPARE(countries()->itemText(0), QStringLiteral("中国-86"));
        QCOMPARE(countries()->itemText(10), QStringLiteral("几内亚-比绍-245"));
        const QList<sim::SimRequest> requests = m_fx.sim().journal().entriesFor("/api/sh/shenhe");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().content, QByteArray("s="));

        // Coming to the page or to the front again asks nothing more once the list is there.
        m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))->setCurrentIndex(UserConsole::ApplyPageIndex);
        applyPage()->loadCountries();
        QCOMPARE(m_fx.requests("/api/sh/shenhe"), 1);
    }

    // No list at start (no reply): every application stops with "国家不正确"; the list is
    // asked for again when the buyer comes to the page, and then the application goes out.
    void countriesRetriedOnPage()
    {
        m_fx.sim().control().setFault("/api/sh/shenhe", {sim::FaultKind::Close, 0, 1});
        m_console = m_fx.openConsole(false, [this](AppContext &c) { c.settings = m_settings.get(); });
        QVERIFY(m_console);
        QSignalSpy loaded(applyPage(), &ProjectApplyPage::countriesLoaded);
        QSignalSpy checked(m_console, &UserConsole::versionChecked);
        m_console->activateWindow();
        QVERIFY(checked.wait(5000));
        m_console->hideAnnouncement();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QCOMPARE(m_fx.requests("/api/sh/shenhe"), 1);
        QCOMPARE(countries()->count(), 0);
        QCOMPARE(m_fx.prompts().count(QStringLiteral("information")), 0);

        control<QLineEdit>("编辑框_项目名称")->setText(QStringLiteral("N"));
        pasteSms(QStringLiteral("【N】验证码1234"));
        m_fx.prompts().clear();
        QTest::mouseClick(applyButton(), Qt::LeftButton);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{QStringLiteral("国家不正确")});
        QCOMPARE(m_fx.requests("/api/user/item_sq"), 0);

        m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))->setCurrentIndex(UserConsole::ApplyPageIndex);
        QTRY_COMPARE(countries()->count(), 11);
        QCOMPARE(m_fx.requests("/api/sh/shenhe"), 2);
        QVERIFY(clickApply());
        QCOMPARE(m_fx.values("/api/user/item_sq", QStringLiteral("entry_name")), QStringList{QStringLiteral("中国-N")});
    }

    // The keyword follows every change of the template: the text in the first "【】" pair,
    // else in the first "[]" pair, else nothing. An application then goes out with it, or
    // stops at the empty keyword.
    void applyWithKeywordFromSms_data()
    {
        QTest::addColumn<QString>("sms");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("message");
        const QString sent = QStringLiteral("申请成功，请等待审核");
        const QString noKeyword = QStringLiteral("关键字不能为空");
        QTest::newRow("corner brackets") << QStringLiteral("【淘宝】您的验证码是123456，请勿泄露")
                                         << QStringLiteral("淘宝") << sent;
        QTest::newRow("square brackets") << QStringLiteral("[Steam] Your code is 48213")
                                         << QStringLiteral("Steam") << sent;
        QTest::newRow("both: corner first") << QStringLiteral("[饿了么]【美团】验证码6666")
                                            << QStringLiteral("美团") << sent;
        QTest::newRow("empty corner pair") << QStringLiteral("【】[抖音]验证码8888") << QStringLiteral("抖音")
                                           << sent;
        QTest::newRow("name at the end") << QStringLiteral("验证码1234，请勿告诉他人【京东】")
                                         << QStringLiteral("京东") << sent;
        QTest::newRow("nested") << QStringLiteral("【a【b】c】验证码") << QStringLiteral("a【b") << sent;
        QTest::newRow("no brackets") << QStringLiteral("您的验证码是123456") << QString() << noKeyword;
        QTest::newRow("unclosed") << QStringLiteral("验证码8888【京东") << QString() << noKeyword;
        QTest::newRow("reversed") << QStringLiteral("】京东【验证码 ]x[") << QString() << noKeyword;
        QTest::newRow("one character") << QStringLiteral("【") << QString() << noKeyword;
    }
    void applyWithKeywordFromSms()
    {
        QFETCH(QString, sms);
        QFETCH(QString, keyword);
        QFETCH(QString, message);
        QVERIFY(open());
        QVERIFY(selectCountry(QStringLiteral("中国")));
        auto *keywordBox = control<QLineEdit>("编辑框_项目关键字");
        keywordBox->setText(QStringLiteral("旧的"));
        typeText(control<QLineEdit>("编辑框_项目名称"), QStringLiteral("项目A"));
        pasteSms(sms);
        QCOMPARE(keywordBox->text(), keyword);

        if (message == QStringLiteral("关键字不能为空")) {
            QTest::mouseClick(applyButton(), Qt::LeftButton);
            QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{message});
            QCOMPARE(m_fx.requests("/api/user/item_sq"), 0);
            return;
        }
        QVERIFY(clickApply());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{message});
        const QList<FormFields> forms = m_fx.forms("/api/user/item_sq");
        QCOMPARE(forms.size(), 1);
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("keyword")), keyword);
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("Template")), sms);
        // The application is on the platform now: the same one again is refused with its "msg".
        m_fx.prompts().clear();
        QVERIFY(clickApply());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("项目已存在或正在审核")});
    }

    // The checks run in order, each stopping with its message and no request.
    void applyChecks_data()
    {
        QTest::addColumn<QString>("country"); // item data to pick; "" = no item selected
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("sms");
        QTest::addColumn<QString>("message");
        const QString china = QStringLiteral("中国");
        QTest::newRow("no country") << QString() << QStringLiteral("N") << QStringLiteral("k")
                                    << QStringLiteral("t") << QStringLiteral("国家不正确");
        QTest::newRow("country without name") << QStringLiteral("<empty>") << QStringLiteral("N")
                                              << QStringLiteral("k") << QStringLiteral("t")
                                              << QStringLiteral("国家不正确");
        QTest::newRow("no name") << china << QString() << QString() << QString() << QStringLiteral("项目名称不正确");
        QTest::newRow("blank name") << china << QStringLiteral("  ") << QStringLiteral("k") << QStringLiteral("t")
                                    << QStringLiteral("项目名称不正确");
        QTest::newRow("no keyword") << china << QStringLiteral("N") << QString() << QStringLiteral("t")
                                    << QStringLiteral("关键字不能为空");
        QTest::newRow("no template") << china << QStringLiteral("N") << QStringLiteral("k") << QString()
                                     << QStringLiteral("模板不能为空");
    }
    void applyChecks()
    {
        QFETCH(QString, country);
        QFETCH(QString, name);
        QFETCH(QString, keyword);
        QFETCH(QString, sms);
        QFETCH(QString, message);
        QVERIFY(open());
        if (country.isEmpty()) {
            countries()->setCurrentIndex(-1);
        } else if (country == QStringLiteral("<empty>")) {
            countries()->addItem(QStringLiteral("-86"), QString());
            countries()->setCurrentIndex(countries()->count() - 1);
        } else {
            QVERIFY(selectCountry(country));
        }
        control<QLineEdit>("编辑框_项目名称")->setText(name);
        pasteSms(sms);
        control<QLineEdit>("编辑框_项目关键字")->setText(keyword);
        QTest::mouseClick(applyButton(), Qt::LeftButton);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{message});
        QVERIFY(applyButton()->isEnabled());
        QCOMPARE(m_fx.requests("/api/user/item_sq"), 0);
    }

    // The request as the platform receives it: the names in their order, "entry_name" made
    // of the country's name and the project name (the code is not sent), typed texts
    // form-encoded so that "&" and "=" stay inside their values.
    void applicationRequest_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sms");
        QTest::addColumn<QString>("price");
        QTest::newRow("plain") << QStringLiteral("中国") << QStringLiteral("拼多多")
                               << QStringLiteral("【拼多多】验证码 123456") << QStringLiteral("0.4");
        QTest::newRow("separators typed") << QStringLiteral("美国") << QStringLiteral("A&b=c+d")
                                          << QStringLiteral("【A&b=c】code 1%2\nline 2") << QStringLiteral("0.55");
        QTest::newRow("country name with dash") << QStringLiteral("几内亚-比绍") << QStringLiteral("Orange")
                                                << QStringLiteral("[Orange] 4471") << QStringLiteral("1");
    }
    void applicationRequest()
    {
        QFETCH(QString, country);
        QFETCH(QString, name);
        QFETCH(QString, sms);
        QFETCH(QString, price);
        QVERIFY(open());
        QVERIFY(selectCountry(country));
        control<QLineEdit>("编辑框_项目名称")->setText(name);
        control<QLineEdit>("编辑框_项目价格")->setText(price);
        pasteSms(sms);
        const QString keyword = keywordOf(sms);
        QVERIFY(!keyword.isEmpty());
        QVERIFY(clickApply());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("申请成功，请等待审核")});

        const QList<sim::SimRequest> requests = m_fx.sim().journal().entriesFor("/api/user/item_sq");
        QCOMPARE(requests.size(), 1);
        const SessionState session = SessionState::current();
        const QString expected = QStringLiteral("token=") + formEncode(session.token)
            + QStringLiteral("&leixing=") + formEncode(QStringLiteral("短信")) + QStringLiteral("&keyword=")
            + formEncode(keyword) + QStringLiteral("&Template=") + formEncode(sms) + QStringLiteral("&entry_name=")
            + formEncode(country + QLatin1Char('-') + name) + QStringLiteral("&Project_price=") + formEncode(price)
            + QStringLiteral("&sign=") + ApiClient::signOf(session.token);
        QCOMPARE(QString::fromUtf8(requests.first().content), expected);
        const FormFields form = formDecode(requests.first().content);
        QStringList names;
        for (const auto &field : form)
            names.append(field.first);
        QCOMPARE(names,
            (QStringList{QStringLiteral("token"), QStringLiteral("leixing"), QStringLiteral("keyword"),
                QStringLiteral("Template"), QStringLiteral("entry_name"), QStringLiteral("Project_price"),
                QStringLiteral("sign")}));
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("entry_name")), country + QLatin1Char('-') + name);
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("Template")), sms);
        // The platform keeps the application for review.
        QCOMPARE(m_fx.sim()
                     .store()
                     .scalar("SELECT status FROM projects WHERE name = ?", {QVariant(country + QLatin1Char('-') + name)})
                     .toString(),
            QStringLiteral("pending"));
    }

    // The button is disabled while the reply is awaited: a double click applies once, and
    // the window keeps running meanwhile.
    void doubleClickAppliesOnce()
    {
        QVERIFY(open());
        QVERIFY(selectCountry(QStringLiteral("中国")));
        control<QLineEdit>("编辑框_项目名称")->setText(QStringLiteral("N"));
        pasteSms(QStringLiteral("【N】1234"));
        m_fx.sim().control().setFault("/api/user/item_sq", {sim::FaultKind::Delay, 300, 1});
        QSignalSpy finished(applyPage(), &ProjectApplyPage::applicationFinished);
        QTest::mouseClick(applyButton(), Qt::LeftButton);
        QVERIFY(!applyButton()->isEnabled());
        QTest::mouseDClick(applyButton(), Qt::LeftButton);
        applyPage()->apply();
        QVERIFY(finished.wait(5000));
        QVERIFY(applyButton()->isEnabled());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_fx.requests("/api/user/item_sq"), 1);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("申请成功，请等待审核")});
    }

    // No usable reply shows the network hint; the button is usable again.
    void applicationWithoutReply_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("closed") << int(sim::FaultKind::Close);
        QTest::newRow("server error") << int(sim::FaultKind::ServerError);
        QTest::newRow("not json") << int(sim::FaultKind::NotJson);
    }
    void applicationWithoutReply()
    {
        QFETCH(int, fault);
        QVERIFY(open());
        QVERIFY(selectCountry(QStringLiteral("中国")));
        control<QLineEdit>("编辑框_项目名称")->setText(QStringLiteral("N"));
        pasteSms(QStringLiteral("【N】1234"));
        m_fx.sim().control().setFault("/api/user/item_sq", {sim::FaultKind(fault), 0, 1});
        QVERIFY(clickApply());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{QString::fromUtf8(kNetworkHint)});
        QVERIFY(applyButton()->isEnabled());
    }

    // The send-code form (out of the console's view): nothing fills its country list, so it
    // stops at the country; with a country it sends the send-code form of the request.
    void sendCodeApplication()
    {
        QVERIFY(open());
        control<QLineEdit>("编辑框_项目名称1")->setText(QStringLiteral("银行通知"));
        control<QLineEdit>("编辑框_项目价格1")->setText(QStringLiteral("0.8"));
        control<QLineEdit>("编辑框_项目模板1")->setText(QStringLiteral("13800138000"));
        applyPage()->applySendCode();
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{QStringLiteral("国家不正确")});
        QCOMPARE(m_fx.requests("/api/user/item_sq"), 0);

        m_fx.prompts().clear();
        auto *country = control<QComboBox>("申请项目_国家1");
        country->addItem(QStringLiteral("中国-86"), QStringLiteral("中国"));
        country->setCurrentIndex(0);
        QSignalSpy finished(applyPage(), &ProjectApplyPage::applicationFinished);
        applyPage()->applySendCode();
        QVERIFY(finished.wait(5000));
        const QList<FormFields> forms = m_fx.forms("/api/user/item_sq");
        QCOMPARE(forms.size(), 1);
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("leixing")), QStringLiteral("发短信"));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("keyword")), QStringLiteral("发码"));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("Template")), QStringLiteral("13800138000"));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("entry_name")),
            QStringLiteral("中国-银行通知(13800138000)"));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("Project_price")), QStringLiteral("0.8"));
    }

    // Opening the console does not write the template: what the user typed last time stays
    // in vq.ini, while the box starts with its initial text.
    void forwardTemplateNotWrittenAtStart()
    {
        SettingsFile(iniPath()).write(settings::forwardSection, settings::forwardTemplateKey, QStringLiteral("上次的模板"));
        QVERIFY(open(false));
        m_settings->flush();
        QCOMPARE(SettingsFile(iniPath()).read(settings::forwardSection, settings::forwardTemplateKey),
            QStringLiteral("上次的模板"));
        QCOMPARE(control<QLineEdit>("编辑框_转发模板")->text(), ForwardPage::kInitialTemplate);
    }

    // Every keystroke stores the whole text; after a restart the box shows the initial text
    // again and vq.ini keeps the last text typed.
    void forwardTemplateAfterRestart()
    {
        QVERIFY(open(false));
        auto *box = control<QLineEdit>("编辑框_转发模板");
        box->selectAll();
        typeText(box, QStringLiteral("验证码(x)"));
        m_settings->flush();
        QCOMPARE(SettingsFile(iniPath()).read(settings::forwardSection, settings::forwardTemplateKey),
            QStringLiteral("验证码(x)"));
        QTest::keyClick(box, Qt::Key_Backspace);
        m_settings->flush();
        QCOMPARE(SettingsFile(iniPath()).read(settings::forwardSection, settings::forwardTemplateKey),
            QStringLiteral("验证码(x"));

        closeConsole();
        QVERIFY(open(false));
        m_settings->flush();
        QCOMPARE(control<QLineEdit>("编辑框_转发模板")->text(), ForwardPage::kInitialTemplate);
        QCOMPARE(SettingsFile(iniPath()).read(settings::forwardSection, settings::forwardTemplateKey),
            QStringLiteral("验证码(x"));
    }

    // Page "代理" from the session: the invitation link at creation, the earnings from the
    // balance refresh ("*" until then).
    void agentPageFromSession()
    {
        setSession([](SessionState &s) { s.inviteLink = QStringLiteral("http://127.0.0.1/user?yq=demo42"); });
        m_fx.sim().control().setFault("/api/user/balance", {sim::FaultKind::Delay, 300, 1});
        m_console = m_fx.openConsole(true, [this](AppContext &c) { c.settings = m_settings.get(); });
        QVERIFY(m_console);
        QCOMPARE(control<QLabel>("透明标签_推广链接")->text(), QStringLiteral("http://127.0.0.1/user?yq=demo42"));
        QCOMPARE(control<QLineEdit>("编辑框_可提现积分")->text(), QStringLiteral("*"));
        QTRY_COMPARE(control<QLineEdit>("编辑框_可提现积分")->text(), QStringLiteral("12.50"));
        QVERIFY(control<QLineEdit>("编辑框_可提现积分")->isReadOnly());
    }

    // "复制链接" puts the session's link on the clipboard, an empty one included, and says so.
    void copyInviteLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("link") << QStringLiteral("http://127.0.0.1/user?yq=demo42");
        QTest::newRow("empty") << QString();
    }
    void copyInviteLink()
    {
        QFETCH(QString, link);
        setSession([&](SessionState &s) { s.inviteLink = link; });
        QVERIFY(open(false));
        QTest::mouseClick(control<QPushButton>("复制链接"), Qt::LeftButton);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("clipboard")), QStringList{link});
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{QStringLiteral("复制成功")});
    }

    // "查看图片" opens the two sample pictures, modal over the console, one window at a time.
    void agentPictures()
    {
        QVERIFY(open(false));
        auto *page = control<AgentPage>("代理");
        QVERIFY(!page->picturesWindow());
        QTest::mouseClick(control<QPushButton>("按钮3"), Qt::LeftButton);
        AgentPicturesWindow *window = page->picturesWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isModal());
        QCOMPARE(window->size(), AgentPicturesWindow::kWindowSize);
        const auto picture = [window](const char *caption) {
            return window->findChild<QLabel *>(QString::fromUtf8(caption) + QStringLiteral("_图片"));
        };
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("后端界面")));
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("客户端界面")));
        QCOMPARE(picture("后端界面")->pixmap().size(), QSize(632, 507));
        QCOMPARE(picture("客户端界面")->pixmap().size(), QSize(632, 512));
        // Left and right.
        QVERIFY(picture("后端界面")->geometry().right() < picture("客户端界面")->geometry().left());
        window->close();
        QTest::mouseClick(control<QPushButton>("按钮3"), Qt::LeftButton);
        QCOMPARE(page->picturesWindow(), window);
        QVERIFY(window->isVisible());
    }

    // Pictures of the three pages with real content, for a person to look at. Runs only
    // when VQ_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SCREENSHOT_DIR is not set");
        setSession([](SessionState &s) { s.inviteLink = QStringLiteral("http://127.0.0.1:8080/user?yq=demo42"); });
        QVERIFY(open());
        auto *tabs = m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        QTRY_COMPARE(control<QLineEdit>("编辑框_可提现积分")->text(), QStringLiteral("12.50"));

        tabs->setCurrentIndex(UserConsole::ApplyPageIndex);
        QVERIFY(selectCountry(QStringLiteral("中国")));
        control<QLineEdit>("编辑框_项目名称")->setText(QStringLiteral("美团外卖"));
        pasteSms(QStringLiteral("【美团】您的验证码是 482913，5分钟内有效，请勿泄露给他人。"));
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("page3-apply.png"))));

        tabs->setCurrentIndex(UserConsole::ForwardPageIndex);
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("page7-forward.png"))));

        tabs->setCurrentIndex(UserConsole::AgentPageIndex);
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("page11-agent.png"))));

        auto *page = control<AgentPage>("代理");
        page->showPictures();
        QTest::qWait(200);
        QVERIFY(page->picturesWindow()->grab().save(QDir(dir).filePath(QStringLiteral("agent-pictures.png"))));
        page->picturesWindow()->close();
    }
};

QTEST_MAIN(TestBuyerPages)
#include "tst_buyerpages.moc"
