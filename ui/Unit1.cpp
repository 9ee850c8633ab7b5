#include "ui/Unit1.h"

#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <tuple>

#include "ui/CodePage.h"
#include "protocol/DeviceProtocol.h"
#include "protocol/Settings.h"
#include "protocol/SettingsRules.h"

// The icons live in this static library; the linker keeps them only when
// something calls their initialiser.
static void InitIcons() { Q_INIT_RESOURCE(Icons); }

namespace tirv {
namespace {

// The layout must exist before the text views are wrapped, and both are
// members, so the layout is built in the first member's initialiser.
Ui::TForm1& SetUp(Ui::TForm1& ui, QWidget* form) {
    ui.setupUi(form);
    UseDesignPixelFonts(form);
    UseDesignIndicators(form);
    MarkFocusWhenEmpty(ui.ListBox1);
    // An edit box takes a text of any length (Qt's default cuts at 32,767).
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) edit->setMaxLength(std::numeric_limits<int>::max());
    // Labels take the width of their text in the font they are drawn with;
    // the status bar's panels keep theirs.
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->parentWidget() != ui.StatusBar1) SetLabelCaption(label, label->text());
    return ui;
}

std::string Bytes(const QLineEdit* edit) { return ToCp1251(edit->text()); }
void SetText(QLineEdit* edit, std::string_view bytes) { edit->setText(FromCp1251(bytes)); }
// The program's own texts, written here in UTF-8, as code-page bytes.
std::string Text(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// The seven settings of the device, one row each: which setting it is (its
// kind, field of DeviceSettings and caption stand in protocol/Settings.h),
// its box in the current values panel and in the new values panel, the new
// value's hexadecimal forms (address rows) and the text "Переподключиться"
// resets the current box to. The rows stand in the order "Синхронизировать
// данные" copies them, which is the order in which their encoders run and report.
struct SettingRow {
    using Box = QLineEdit* Ui::TForm1::*;
    Field setting;
    Box current;
    Box edited;
    Box plainHex;
    Box paddedHex;
    const char* resetText;

    Setting::Kind kind() const { return SettingOf(setting).kind; }
    std::string DeviceSettings::*field() const { return SettingOf(setting).member; }
    const char* caption() const { return SettingOf(setting).caption; }  // UTF-8
};

using U = Ui::TForm1;
constexpr SettingRow kSettings[] = {
    {Field::TelemetryPort, &U::Edit4, &U::Edit6, nullptr, nullptr, "0"},
    {Field::IPAddress, &U::Edit8, &U::Edit9, &U::Edit16, &U::Edit14, "0.0.0.0"},
    {Field::MAC, &U::Edit7, &U::Edit10, nullptr, nullptr, "00:00:00:00:00:00"},
    {Field::H323Port, &U::Edit11, &U::Edit12, nullptr, nullptr, "0"},
    {Field::Gateway, &U::Edit18, &U::Edit20, &U::Edit21, &U::Edit22, "0.0.0.0"},
    {Field::NetMask, &U::Edit26, &U::Edit27, &U::Edit28, &U::Edit29, "0.0.0.0"},
    {Field::ControllerIP, &U::Edit19, &U::Edit23, &U::Edit24, &U::Edit25, "0.0.0.0"},
};

}  // namespace

TForm1::TForm1(Platform& platform, const Resolver& resolver, QWidget* parent)
    : QWidget(parent),
      Memo1(SetUp(ui, this).Memo1),
      Memo2(*ui.Memo2),
      UDPClient(resolver),
      Client1(resolver),
      IdIPWatch1(resolver),
      platform_(platform),
      resolver_(resolver) {
    Memo2.SetLimits(kStreamLogLines, kStreamLogBytes);
    InitIcons();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/tirv16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/tirv32.png"), QSize(32, 32));
    setWindowIcon(icon);
    RegisterComponents();
    ConnectHandlers();
    LimitRedrawRate(this);
    IdIPWatch1.SetActive(true);
}

TForm1::~TForm1() {
    IdIPWatch1.Stop();
    UDPServer.SetActive(false);
    // Freeing a connected socket closes it without running any event;
    // Client1 and the UDP client close so as members, before any control.
    runTimeSockets_.clear();
}

void TForm1::RegisterComponents() {
    for (QWidget* control : findChildren<QWidget*>()) {
        const std::string name = control->objectName().toStdString();
        // Qt's own inner widgets are not controls of the layout.
        if (name.empty() || name.starts_with("qt_")) continue;
        Components.Reserve(name);
    }
    Components.Reserve("UDPClient");
    Components.Reserve("UDPServer");
    Components.SetName(&Client1, "Client1");
    Components.Reserve("IdIPWatch1");
}

void TForm1::ConnectHandlers() {
    Platform& p = platform_;
    const auto onClick = [&](QAbstractButton* button, void (TForm1::*handler)()) {
        ConnectGuarded(p, button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    const auto onChecked = [&](QRadioButton* button, void (TForm1::*handler)()) {
        ConnectGuarded(p, button, &QRadioButton::toggled, this, [this, button, handler] {
            if (button->isChecked()) (this->*handler)();
        });
    };
    const auto onChange = [&](QLineEdit* edit, void (TForm1::*handler)()) {
        ConnectGuarded(p, edit, &QLineEdit::textChanged, this, [this, handler] { (this->*handler)(); });
    };

    onChecked(ui.RadioButton_UDP, &TForm1::RadioButton_UDPClick);
    onChecked(ui.RadioButtonTCP, &TForm1::RadioButtonTCPClick);
    onChecked(ui.RadioButton_IndyTCP, &TForm1::RadioButton_IndyTCPClick);
    onClick(ui.CheckBox1, &TForm1::CheckBox1Click);
    onClick(ui.CheckBox6, &TForm1::CheckBox1Click);
    onChange(ui.Edit2, &TForm1::Edit2Change);
    onChange(ui.Edit3, &TForm1::Edit3Change);
    onChange(ui.Edit5, &TForm1::Edit3Change);
    onClick(ui.Button1, &TForm1::Button1Click);
    onClick(ui.Button2, &TForm1::Button2Click);
    onClick(ui.Button3, &TForm1::Button3Click);
    onClick(ui.Button8, &TForm1::Button8Click);
    Memo1.SetOnChange(Guarded(p, [this] { Memo1Change(); }));

    onClick(ui.CheckBox3, &TForm1::CheckBox3Click);
    onClick(ui.CheckBox2, &TForm1::CheckBox2Click);
    onClick(ui.CheckBox4, &TForm1::CheckBox4Click);
    onClick(ui.Button4, &TForm1::Button4Click);
    onClick(ui.Button5, &TForm1::Button5Click);
    onClick(ui.Button6, &TForm1::Button6Click);
    onClick(ui.Button11, &TForm1::Button11Click);
    // The address encoders Edit9Change, Edit20Change, Edit23Change, Edit27Change.
    for (const SettingRow& row : kSettings) {
        if (row.kind() != Setting::Address) continue;
        ConnectGuarded(p, ui.*row.edited, &QLineEdit::textChanged, this, [this, &row] {
            EncodeAddress(ui.*row.edited, ui.*row.plainHex, ui.*row.paddedHex);
        });
    }
    onClick(ui.BitBtn1, &TForm1::BitBtn1Click);
    for (QTimer* timer : {&replyTimer_, &readBackTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    ConnectGuarded(p, &replyTimer_, &QTimer::timeout, this, [this] { ReplyTimedOut(); });
    ConnectGuarded(p, &readBackTimer_, &QTimer::timeout, this, [this] { ReadBack(); });

    // What a datagram's handler raises is dropped by the listener without a report.
    UDPServer.OnUDPRead = [this](const std::string& data, TIdSocketHandle& binding) {
        inListenerBurst_ = true;
        UDPServerUDPRead(data, binding);
    };
    UDPServer.OnBurstEnd = [this] {
        inListenerBurst_ = false;
        RunGuarded(platform_, [this] { ShowDecodedValues(); });
    };

    Client1.OnConnect = [this](TClientSocket& s, TCustomWinSocket& c) { Client1Connect(s, c); };
    Client1.OnDisconnect = [this](TClientSocket& s, TCustomWinSocket& c) { Client1Disconnect(s, c); };
    Client1.OnRead = [this](TClientSocket& s, TCustomWinSocket& c) { Client1Read(s, c); };
    Client1.OnError = [this](TClientSocket& s, TCustomWinSocket& c, TErrorEvent e, int& code) {
        Client1Error(s, c, e, code);
    };
    Client1.OnUnhandledFailure = [this](const Failure& failure) { platform_.ShowError(failure.message()); };
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barHeight = ui.StatusBar1->height();
    ui.StatusBar1->setGeometry(0, height() - barHeight, width(), barHeight);
}

// ---- Start-up -------------------------------------------------------------

void TForm1::FormCreate() {
    SetLabelCaption(ui.HostNameLabel, FromCp1251(resolver_.HostName()));
    SetLabelCaption(ui.HostAddressLabel, FromCp1251(FirstLocalAddress(resolver_)));
    SetLabelCaption(ui.PortLabel, QString::number(UDPClient.Port()));
    // A computer with one address has no second one to show.
    const std::vector<std::string> addresses = resolver_.AddressList();
    SetLabelCaption(ui.DestinationLabel, addresses.size() > 1 ? FromCp1251(addresses[1]) : QString());
    SetLabelCaption(ui.BufferSizeLabel, QString::number(UDPClient.BufferSize()));
}

void TForm1::FormShow() {
    ui.Button2->setEnabled(false);
    ui.Button3->setEnabled(false);
    if (ui.RadioButton_UDP->isChecked()) UDPClient.Open();
    ui.CheckBox1->setEnabled(ui.RadioButton_UDP->isChecked());
}

// ---- Work Socket page -----------------------------------------------------

void TForm1::RadioButton_UDPClick() {
    ui.Button2->setEnabled(false);
    ui.Button3->setEnabled(false);
    UDPClient.Open();
    ui.CheckBox1->setEnabled(true);
}

void TForm1::RadioButtonTCPClick() {
    ui.Button2->setEnabled(true);
    ui.Button3->setEnabled(true);
    UDPClient.Close();
    ui.CheckBox1->setEnabled(false);
}

void TForm1::RadioButton_IndyTCPClick() {
    ui.CheckBox1->setEnabled(ui.RadioButton_UDP->isChecked());
    UDPClient.Close();
}

void TForm1::CheckBox1Click() {
    if (!ui.CheckBox1->isChecked()) {
        UDPServer.SetActive(false);
        return;
    }
    std::vector<const TIdSocketHandle*> openBefore;
    for (const TIdSocketHandle& binding : UDPServer.Bindings())
        if (binding.HandleAllocated()) openBefore.push_back(&binding);
    try {
        // The first local address is asked before its binding is added: a
        // binding is not changed once it is in the list.
        UDPServer.AddBinding(IdIPWatch1.LocalIP(), UDPServer.DefaultPort());
        UDPServer.AddBinding("", ParsePort(Bytes(ui.Edit3)));
        UDPServer.SetActive(true);
    } catch (const Failure& failure) {
        // Nothing this tick opened goes on listening, and the box says so.
        ui.CheckBox1->setChecked(false);
        for (const TIdSocketHandle& binding : UDPServer.Bindings()) {
            if (binding.HandleAllocated() && std::find(openBefore.begin(), openBefore.end(), &binding) == openBefore.end())
                UDPServer.Release(const_cast<TIdSocketHandle&>(binding));
        }
        const TIdSocketHandle* failed = UDPServer.FailedBinding();
        if (failed == nullptr) throw;
        throw Failure(failure.message() + " (" + failed->Endpoint() + ")");
    }
}

void TForm1::Edit2Change() { UDPClient.SetHost(Bytes(ui.Edit2)); }

void TForm1::Edit3Change() {
    // Also the handler of the device command port: it reads the work port.
    const std::string text = Bytes(ui.Edit3);
    if (text.empty()) return;
    SetLabelCaption(ui.PortLabel, ui.Edit3->text());
    UDPClient.SetPort(ParseInteger(text));
    // A value outside 16 bits is reported now; the client holds it and
    // refuses to send to it, rather than sending to the value cut short.
    ParsePort(text);
}

void TForm1::Button1Click() {
    if (ui.RadioButton_UDP->isChecked()) UDPClient.Send(Bytes(ui.Edit1));
    if (!ui.RadioButtonTCP->isChecked()) return;
    if (!ui.CheckBox6->isChecked()) {
        Client1.Socket().SendText(Bytes(ui.Edit1));
        return;
    }
    SubstitutionIP();
    TClientSocket* socket = FindClientSocket("Client" + socketNameSuffix_);
    if (socket == nullptr) {
        platform_.ShowNotice(Text("    Socked - не подключен"));
        return;
    }
    socket->Socket().SendText(Bytes(ui.Edit1));
}

void TForm1::Button8Click() { Memo2.Clear(); }

void TForm1::ShowReceived(std::string_view reply, std::string_view logged, bool fromDevice) {
    // The reply view's change handler is for the user's own edits; a received
    // text is decoded here, from its bytes, before the stream log takes it.
    Memo1.Show(reply);
    const std::string_view line = FirstViewLine(reply);
    if (fromDevice && line.starts_with('<')) RunGuarded(platform_, [&] { SettingsReplyArrived(line); });
    Memo2.Add(logged);
}

void TForm1::UDPServerUDPRead(const std::string& data, TIdSocketHandle& binding) {
    // Only the device being read speaks for the current values, and only while
    // a read (or a read-back) waits for its answer.
    ShowReceived(data, data, pending_ && !deviceIP_.empty() && binding.PeerIP() == deviceIP_);
    // An echo to one of the listener's own sockets would answer itself.
    if (!UDPServer.FromOwnBinding(binding)) binding.SendToPeer(EchoText(resolver_.HostName(), data));
}

// ---- TCP links ------------------------------------------------------------

void TForm1::SubstitutionIP() {
    std::string suffix = Bytes(ui.Edit2);
    for (char& c : suffix) {
        if (std::string_view(" _.,!?").find(c) != std::string_view::npos) c = '_';
    }
    socketNameSuffix_ = suffix;
}

QString TForm1::StatusText() const { return ui.StatusPanel0->text(); }

void TForm1::SetStatus(const std::string& text) { ui.StatusPanel0->setText(FromCp1251(text)); }

void TForm1::LockTransport() {
    ui.RadioButton_UDP->setEnabled(false);
    ui.RadioButtonTCP->setEnabled(false);
    ui.RadioButton_IndyTCP->setEnabled(false);
}

void TForm1::UnlockTransport() {
    ui.Panel1->setEnabled(true);
    ui.RadioButton_UDP->setEnabled(true);
    ui.RadioButtonTCP->setEnabled(true);
    ui.RadioButton_IndyTCP->setEnabled(true);
}

TClientSocket* TForm1::FindClientSocket(const std::string& name) {
    return Components.FindComponent(name);
}

void TForm1::FreeRunTimeSocket(TClientSocket* socket) {
    Components.Remove(socket);
    std::erase_if(runTimeSockets_, [socket](const auto& owned) { return owned.get() == socket; });
}

void TForm1::Button2Click() {
    if (ui.CheckBox6->isChecked()) {
        SubstitutionIP();
        const std::string name = "Client" + socketNameSuffix_;
        const QString listed = FromCp1251(name);
        for (int i = 0; i < ui.ListBox1->count(); ++i) {
            if (ui.ListBox1->item(i)->text() == listed) {
                platform_.ShowNotice(
                    Text("   Такой Socked - уже имеется."));
                return;
            }
        }
        auto& socket = *runTimeSockets_.emplace_back(std::make_unique<TClientSocket>(resolver_));
        mostRecentSocket_ = &socket;
        Components.SetName(&socket, name);
        socket.SetHost(Bytes(ui.Edit2));
        socket.SetPort(ParsePort(Bytes(ui.Edit3)));
        socket.SetAddress(Bytes(ui.Edit2));
        socket.OnRead = [this](TClientSocket& s, TCustomWinSocket& c) { TCPSocketClientOnRead(s, c); };
        socket.OnConnect = [this](TClientSocket& s, TCustomWinSocket& c) { TCPClient1Connect(s, c); };
        socket.OnDisconnect = [this](TClientSocket& s, TCustomWinSocket& c) { TCPClientDisconnect(s, c); };
        socket.OnError = [this](TClientSocket& s, TCustomWinSocket& c, TErrorEvent e, int& code) {
            TCPClientError(s, c, e, code);
        };
        socket.OnUnhandledFailure = [this](const Failure& failure) { platform_.ShowError(failure.message()); };
        ui.ListBox1->addItem(listed);
        if (ui.RadioButtonTCP->isChecked() && !socket.Socket().Connected()) {
            SetStatus(socket.Host() + Text(" - Ждём"));
            socket.SetActive(true);
            LockTransport();
        }
        return;
    }
    if (!ui.RadioButtonTCP->isChecked() || Client1.Socket().Connected()) return;
    SetStatus(Text("Ждём"));
    Client1.SetPort(ParsePort(Bytes(ui.Edit3)));
    Client1.SetHost(Bytes(ui.Edit2));
    Client1.SetActive(true);
    LockTransport();
}

void TForm1::Button3Click() {
    if (!ui.CheckBox6->isChecked()) {
        Client1.SetActive(false);
        UnlockTransport();
        return;
    }
    SubstitutionIP();
    const std::string name = "Client" + socketNameSuffix_;
    const auto entries = ui.ListBox1->findItems(FromCp1251(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!entries.isEmpty()) delete ui.ListBox1->takeItem(ui.ListBox1->row(entries.first()));
    try {
        TClientSocket* socket = FindClientSocket(name);
        if (socket != nullptr && socket->Socket().Connected()) {
            socket->SetActive(false);
            // The fixed client is closed but never freed: it stays usable.
            if (socket != &Client1) FreeRunTimeSocket(socket);
        }
    } catch (const std::exception&) {
        platform_.ShowNotice(Text("    Socked - не подключен"));
    }
    UnlockTransport();
}

void TForm1::Client1Connect(TClientSocket&, TCustomWinSocket&) { SetStatus(Text("Подключен")); }

void TForm1::Client1Disconnect(TClientSocket&, TCustomWinSocket&) {
    SetStatus(Text("Отключен ТСР"));
}

void TForm1::Client1Error(TClientSocket&, TCustomWinSocket&, TErrorEvent, int& code) {
    SetStatus(Text("Ошибка подключения"));
    code = 0;
}

void TForm1::Client1Read(TClientSocket&, TCustomWinSocket& socket) {
    const std::string text = socket.ReceiveText();
    ShowReceived(Client1.Host() + text, text, false);
}

std::string TForm1::MostRecentRemoteAddress() const {
    // After its socket has been freed the most recent socket is empty and
    // the text shows the fixed part alone.
    return mostRecentSocket_ ? mostRecentSocket_->Socket().RemoteAddress() : std::string();
}

void TForm1::TCPClient1Connect(TClientSocket&, TCustomWinSocket&) {
    SetStatus(MostRecentRemoteAddress() + Text(" - Подключен"));
}

void TForm1::TCPClientDisconnect(TClientSocket&, TCustomWinSocket&) {
    try {
        SetStatus(MostRecentRemoteAddress() + Text(" - Отключен ТСР"));
    } catch (const std::exception&) {
    }
}

void TForm1::TCPClientError(TClientSocket&, TCustomWinSocket&, TErrorEvent, int& code) {
    try {
        SetStatus(MostRecentRemoteAddress() + Text(" - Ошибка подключения"));
        code = 0;
    } catch (const std::exception&) {
    }
}

void TForm1::TCPSocketClientOnRead(TClientSocket&, TCustomWinSocket& socket) {
    const std::string line = socket.RemoteAddress() + socket.ReceiveText();
    ShowReceived(line, line, false);
}

// ---- Network settings page ------------------------------------------------

void TForm1::Memo1Change() {
    // What the user types or pastes is a settings reply when it looks like one.
    const std::string line = Memo1.FirstLine();
    if (!line.starts_with('<')) return;
    DecodeIntoCurrentValues(line);
    if (ui.CheckBox3->isChecked()) valuesFrom_ = "";
}

void TForm1::DecodeIntoCurrentValues(std::string_view line) {
    if (!ui.CheckBox3->isChecked()) return;
    platform_.Beep();
    if (!decoded_) {
        decoded_.emplace();
        for (const SettingRow& row : kSettings) decoded_->boxes.*row.field() = Bytes(ui.*row.current);
        decoded_->settings = decoded_->boxes;
    }
    DecodeSettingsReply(line, decoded_->settings);
    if (!inListenerBurst_) ShowDecodedValues();
}

void TForm1::ShowDecodedValues() {
    if (!decoded_) return;
    const DecodedValues values = std::move(*decoded_);
    decoded_.reset();
    for (const SettingRow& row : kSettings) {
        // A setting the decoder left alone keeps the box's own text, even
        // characters the code page cannot carry.
        if (values.settings.*row.field() != values.boxes.*row.field()) SetText(ui.*row.current, values.settings.*row.field());
    }
}

void TForm1::CheckBox3Click() {
    // Every value box of both panels; the command port and the forms stay locked.
    const bool programming = ui.CheckBox3->isChecked();
    for (const SettingRow& row : kSettings) {
        for (QLineEdit* box : {ui.*row.current, ui.*row.edited}) programming ? Unlock(box) : Lock(box);
    }
}

void TForm1::CheckBox2Click() { ui.CheckBox2->isChecked() ? Unlock(ui.Edit5) : Lock(ui.Edit5); }

void TForm1::CheckBox4Click() { ui.CheckBox4->isChecked() ? Unlock(ui.Edit13) : Lock(ui.Edit13); }

void TForm1::Button4Click() {
    // A write waits for its own read-back.
    if (!ui.CheckBox3->isChecked() || writing_ || !ui.RadioButton_UDP->isChecked()) return;
    const std::string address = Bytes(ui.Edit13);
    // An empty host is this computer: the request would come back to the listener.
    if (address.empty()) throw Failure(Text("Изменить IP UDP Server: no device address; nothing was sent"));
    // Another device's values must not stay on screen to be written to this one.
    if (valuesFrom_ && *valuesFrom_ != address) ResetCurrentValues();
    UDPClient.SetHost(address);
    UDPClient.SetPort(ParsePort(Bytes(ui.Edit5)));
    UDPServer.AddBinding("", ParsePort(Bytes(ui.Edit5)));
    UDPServer.SetActive(true);
    SendReadRequest(address, std::nullopt);
}

void TForm1::SendReadRequest(const std::string& address, std::optional<DeviceSettings> written) {
    UDPClient.Send(kReadRequest);
    deviceIP_ = UDPClient.PeerIP();
    deviceAddress_ = address;
    pending_ = PendingRead{address, std::chrono::steady_clock::now(), std::move(written)};
    SetStatus(address + Text(" - Ждём ответа"));
    replyTimer_.start(kReplyWaitMs);
}

void TForm1::ReadBack() {
    if (!readBack_) return;
    PendingRead read = std::move(*readBack_);
    readBack_.reset();
    // A read-back that cannot go out ends the write.
    auto endWrite = qScopeGuard([this] { writing_ = false; });
    UDPClient.SetPort(ParsePort(Bytes(ui.Edit5)));
    UDPServer.AddBinding("", ParsePort(Bytes(ui.Edit5)));
    UDPServer.SetActive(true);
    // The client keeps its host until the device answers at a new address.
    const std::string host = UDPClient.Host();
    const auto restoreHost = qScopeGuard([&] { UDPClient.SetHost(host); });
    UDPClient.SetHost(read.address);
    SendReadRequest(read.address, std::move(read.written));
    endWrite.dismiss();
}

void TForm1::SettingsReplyArrived(std::string_view line) {
    if (ui.CheckBox3->isChecked()) valuesFrom_ = deviceAddress_;
    DecodeIntoCurrentValues(line);
    if (!pending_) return;
    const PendingRead read = std::move(*pending_);
    pending_.reset();
    replyTimer_.stop();
    if (!read.written) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - read.sent);
        SetStatus(read.address + Text(" - Ответ получен (") + std::to_string(waited.count()) + Text(" мс)"));
        return;
    }
    writing_ = false;
    // The device answered where it now lives: the next read goes there.
    if (UDPClient.Host() != read.address) {
        UDPClient.SetHost(read.address);
        SetText(ui.Edit13, read.address);
    }
    // A field the reply does not carry stays empty, which no written value is.
    DeviceSettings got{"", "", "", "", "", "", ""};
    DecodeSettingsReply(line, got);
    std::string differing;
    for (const SettingRow& row : kSettings) {
        if (got.*row.field() == (*read.written).*row.field()) continue;
        if (!differing.empty()) differing += ", ";
        differing += Text(row.caption());
    }
    SetStatus(read.address + (differing.empty() ? Text(" - Записано и проверено")
                                                : Text(" - Запись не подтверждена: ") + differing));
}

void TForm1::ReplyTimedOut() {
    if (!pending_) return;
    const PendingRead read = std::move(*pending_);
    pending_.reset();
    if (read.written) writing_ = false;
    SetStatus(read.address + Text(read.written ? " - Нет ответа после записи" : " - Нет ответа"));
}

void TForm1::Button6Click() {
    for (const SettingRow& row : kSettings) (ui.*row.edited)->setText((ui.*row.current)->text());
}

namespace {

// One new value as the write command carries it (the port text, the padded
// hex form of the address, the MAC text) and as the device's reply decodes
// it. Failure with the reason when the device cannot take it.
std::pair<std::string, std::string> WrittenForm(const SettingRow& row, const std::string& text) {
    switch (row.kind()) {
    case Setting::Port:
        return {text, std::to_string(ParsePort(text))};
    case Setting::Text:
        if (auto problem = MacProblem(text)) throw Failure(*problem);
        return {text, text};
    case Setting::Address:
        break;
    }
    if (auto problem = AddressProblem(text)) throw Failure(*problem);
    const auto octets = *DecimalAddressOctets(text);
    const std::array<std::int32_t, 4> values{octets[0], octets[1], octets[2], octets[3]};
    if (row.setting == Field::IPAddress && values == std::array<std::int32_t, 4>{})
        throw Failure("0.0.0.0 is no address for the device");
    if (row.setting == Field::NetMask && !IsContiguousNetMask(values))
        throw Failure("'" + text + "' is not a contiguous network mask");
    std::string asRead;
    for (const std::uint8_t octet : octets) {
        if (!asRead.empty()) asRead += '.';
        asRead += std::to_string(octet);
    }
    return {EncodeAddressOctets(text)->padded, asRead};
}

}  // namespace

TForm1::NewValues TForm1::NewValuesToWrite() const {
    NewValues values;
    for (const SettingRow& row : kSettings) {
        try {
            std::tie(values.written.*row.field(), values.asRead.*row.field()) = WrittenForm(row, Bytes(ui.*row.edited));
        } catch (const Failure& failure) {
            throw Failure(Text(row.caption()) + ": " + failure.message());
        }
    }
    return values;
}

void TForm1::Button5Click() {
    if (!ui.CheckBox3->isChecked()) return;
    // From the first click until the read-back has its answer or gives up: the
    // pauses run the event loop, and a click meanwhile, or one the window
    // system hands over after them, is ignored.
    if (writing_) return;
    writing_ = true;
    auto endWrite = qScopeGuard([this] { writing_ = false; });
    Memo1.Clear();
    std::optional<PendingRead> readBack;
    if (ui.RadioButton_UDP->isChecked()) {
        // What is written is what the boxes show now, checked before anything goes out.
        const NewValues values = NewValuesToWrite();
        const DeviceSettings& forms = values.written;
        UDPClient.Send(BuildSettingsWrite(forms.TelemetryPort, forms.H323Port, forms.Gateway, forms.IPAddress,
                                          forms.ControllerIP, forms.NetMask, forms.MAC));
        // The device is read back where it lives after the write: at its new
        // IP address when the write changed it.
        const bool moved = UDPClient.PeerIP() != values.asRead.IPAddress;
        readBack = PendingRead{moved ? values.asRead.IPAddress : UDPClient.Host(), {}, values.asRead};
        platform_.ProcessMessages();
    }
    if (ui.CheckBox7->isChecked()) {
        platform_.Pause(500);
        UDPClient.Send(BuildClockCommand(platform_.LocalTime()));
        platform_.Beep();
    }
    if (!readBack) return;
    readBack_ = std::move(readBack);
    readBackTimer_.start(kReadBackDelayMs);
    endWrite.dismiss();
}

void TForm1::ResetCurrentValues() {
    for (const SettingRow& row : kSettings) (ui.*row.current)->setText(QString::fromLatin1(row.resetText));
    ui.Edit17->setText(QStringLiteral("0"));  // the command port, shown only
    valuesFrom_.reset();
}

void TForm1::Button11Click() {
    if (!ui.RadioButton_UDP->isChecked()) return;
    ResetCurrentValues();
    UDPClient.Close();
    ui.Button11->hide();
    platform_.Pause(500);
    UDPClient.Open();
    ui.Button11->show();
}

void TForm1::EncodeAddress(QLineEdit* source, QLineEdit* plain, QLineEdit* padded) {
    const auto forms = EncodeAddressOctets(Bytes(source));
    if (!forms) return;
    SetText(plain, forms->plain);
    SetText(padded, forms->padded);
}

void TForm1::BitBtn1Click() { close(); }

}  // namespace tirv
