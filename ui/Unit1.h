#pragma once
// The program's one window: the layout of Unit1.ui, the two text views, the
// window's network objects and every handler of its pages.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/ClientSocket.h"
#include "net/Resolver.h"
#include "net/IPWatch.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"
#include "protocol/DeviceProtocol.h"
#include "ui/ComponentNamespace.h"
#include "ui/Controls.h"
#include "ui/LogView.h"
#include "ui/TextView.h"
#include "ui/Platform.h"
#include "ui_Unit1.h"

namespace tirv {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The platform services and the resolver outlive the window.
    TForm1(Platform& platform, const Resolver& resolver, QWidget* parent = nullptr);
    // The network objects go before any control: the watcher writes the
    // address history, the listener stops, the sockets close without events.
    ~TForm1() override;

    // The stream log keeps the most recent lines only, so that memory stays
    // flat however long the window listens.
    static constexpr int kStreamLogLines = 200000;
    static constexpr std::size_t kStreamLogBytes = std::size_t{64} << 20;
    // How long a read waits for the device's settings reply, and how long
    // after a write the window reads the device back.
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kReadBackDelayMs = 1000;

    Ui::TForm1 ui;  // every control of the layout, by its name
    TMemo Memo1;    // the reply view
    TLogView& Memo2;  // the stream log: ui.Memo2

    // The window's non-visual components.
    TIdUDPClient UDPClient;
    TIdUDPServer UDPServer;
    TClientSocket Client1;
    TIdIPWatch IdIPWatch1;
    TComponentNamespace Components;

    // Start-up handlers, run by the application before the window shows.
    void FormCreate();
    void FormShow();

    // The run-time client sockets the window owns, in creation order.
    const std::vector<std::unique_ptr<TClientSocket>>& RunTimeSockets() const { return runTimeSockets_; }
    TClientSocket* MostRecentRunTimeSocket() const { return mostRecentSocket_; }

    // The first panel of the status bar.
    QString StatusText() const;

    // "Заменить данные" is going on: from its click until its read-back has
    // its answer or gives up.
    bool Writing() const { return writing_; }

protected:
    // Only the status bar follows the window's size.
    void resizeEvent(QResizeEvent* event) override;

private:
    void ConnectHandlers();
    void RegisterComponents();

    // Work Socket page.
    void RadioButton_UDPClick();
    void RadioButtonTCPClick();
    void RadioButton_IndyTCPClick();
    void CheckBox1Click();
    void Edit2Change();
    void Edit3Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button8Click();
    // A received text: the reply view shows reply, the stream log adds
    // logged; in programming mode a settings reply from the device is decoded.
    void ShowReceived(std::string_view reply, std::string_view logged, bool fromDevice);
    void UDPServerUDPRead(const std::string& data, TIdSocketHandle& binding);

    // TCP links.
    void SubstitutionIP();
    void SetStatus(const std::string& text);
    void LockTransport();
    void UnlockTransport();
    void Client1Connect(TClientSocket& sender, TCustomWinSocket& socket);
    void Client1Disconnect(TClientSocket& sender, TCustomWinSocket& socket);
    void Client1Read(TClientSocket& sender, TCustomWinSocket& socket);
    void Client1Error(TClientSocket& sender, TCustomWinSocket& socket, TErrorEvent event, int& code);
    void TCPClient1Connect(TClientSocket& sender, TCustomWinSocket& socket);
    void TCPClientDisconnect(TClientSocket& sender, TCustomWinSocket& socket);
    void TCPClientError(TClientSocket& sender, TCustomWinSocket& socket, TErrorEvent event, int& code);
    void TCPSocketClientOnRead(TClientSocket& sender, TCustomWinSocket& socket);
    std::string MostRecentRemoteAddress() const;
    TClientSocket* FindClientSocket(const std::string& name);
    void FreeRunTimeSocket(TClientSocket* socket);

    // Network settings page.
    void Memo1Change();
    void CheckBox3Click();
    void CheckBox2Click();
    void CheckBox4Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button11Click();
    // The address encoders: the source box's text in both hexadecimal forms.
    void EncodeAddress(QLineEdit* source, QLineEdit* plain, QLineEdit* padded);
    // In programming mode: the beep, and the line decoded into the current
    // values panel; during a listener burst the panel shows it at the burst's end.
    void DecodeIntoCurrentValues(std::string_view line);
    void ShowDecodedValues();
    // The new values as the settings write command carries them, each encoded
    // from its box now, and as the device's reply decodes them; a value the
    // device cannot take fails, naming its box.
    struct NewValues {
        DeviceSettings written;
        DeviceSettings asRead;
    };
    NewValues NewValuesToWrite() const;
    // The current values panel as "Переподключиться" leaves it.
    void ResetCurrentValues();

    // The settings page's reads: the read request to host (the device
    // address, or the written IP address of a read-back) and the wait for its reply.
    void SendReadRequest(const std::string& address, std::optional<DeviceSettings> written);
    void ReadBack();
    void SettingsReplyArrived(std::string_view line);
    void ReplyTimedOut();

    // Exit.
    void BitBtn1Click();

    Platform& platform_;
    const Resolver& resolver_;
    std::vector<std::unique_ptr<TClientSocket>> runTimeSockets_;
    // A socket a disconnect has freed must never be read again.
    QPointer<TClientSocket> mostRecentSocket_;
    std::string socketNameSuffix_;
    bool writing_ = false;
    // The read that waits for its settings reply.
    struct PendingRead {
        std::string address;  // as the status panel names it
        std::chrono::steady_clock::time_point sent;
        std::optional<DeviceSettings> written;  // a read-back: the values the write carried, as read
    };
    std::optional<PendingRead> pending_;
    // The source a settings reply must come from: the address the last read
    // request went to, and its text; "" before the first read.
    std::string deviceIP_;
    std::string deviceAddress_;
    // Where the current values came from: the address text of the device
    // read, "" for a text the user typed; nothing when they are no device's.
    std::optional<std::string> valuesFrom_;
    // The write waiting for its read-back: the values it carried and the host it reads.
    std::optional<PendingRead> readBack_;
    QTimer replyTimer_;
    QTimer readBackTimer_;
    // What the datagrams of one listener burst decode to, shown in the current
    // values panel once, at the burst's end: a box lays out its whole text on
    // every change, which under a flood costs more than the rest of the work.
    struct DecodedValues {
        DeviceSettings boxes;  // what the boxes held when the first was decoded
        DeviceSettings settings;  // the boxes' values, decoded into
    };
    std::optional<DecodedValues> decoded_;
    bool inListenerBurst_ = false;
};

}  // namespace tirv
