#include "serial/SelFrm.h"

#include <map>

#include "platform/PortList.h"
#include "serial/Comms.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"

namespace serial {

TForm2* Form2 = nullptr;

namespace {

// Port numbers from 10 up cannot be opened by the plain name "COM<n>".
constexpr int kFirstUnavailablePort = 10;

// "COM3" -> "COM03"; other lengths unchanged.
std::string Widened(const std::string& Name)
{
    if (Name.size() == 4)
        return Name.substr(0, 3) + "0" + Name.substr(3);
    return Name;
}

// The digits of an entry: its fourth character and, for a longer text, its
// fifth ("COM03" -> "03", "COM7" -> "7", "" -> "").
std::string NumberText(const std::string& Entry)
{
    if (Entry.size() <= 3)
        return {};
    return Entry.substr(3, Entry.size() > 4 ? 2 : 1);
}

// The entry's port number, or -1 when its digits are not a number.
int EntryNumber(const std::string& Entry)
{
    try {
        return vcl::StrToInt(NumberText(Entry));
    } catch (const vcl::EConvertError&) {
        return -1;
    }
}

}  // namespace

void ListSerialPorts(vcl::TStringList& List, std::vector<std::string>& Devices,
                     const platform::TPortListSources& Sources)
{
    vcl::TStringList Sorted;
    std::map<std::string, std::string> DeviceOf;
    for (const platform::TComPortEntry& Entry : platform::ListComPorts(Sources)) {
        const std::string Text = Widened(Entry.Name);
        Sorted.Add(Text);
        DeviceOf[Text] = Entry.Device;  // one entry per number: texts are unique
    }
    Sorted.Sort();
    List = Sorted;
    Devices.clear();
    for (const std::string& Text : List.Items())
        Devices.push_back(DeviceOf[Text]);
}

void ListSerialPorts(vcl::TStringList& List)
{
    std::vector<std::string> Devices;
    ListSerialPorts(List, Devices);
}

TForm2::TForm2(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
{
    SetCaption("Com Port Selection");
    SetBorderStyle(vcl::bsDialog);
    SetClientSize(241, 189);

    ComboBox1 = new vcl::TComboBox(this, this, vcl::csDropDownList);
    ComboBox1->SetBounds(56, 24, 113, 21);
    ComboBox1->OnClick = [this](vcl::TObject* Sender) { ComboBox1Click(Sender); };

    ComboBox2 = new vcl::TComboBox(this, this, vcl::csDropDownList);
    ComboBox2->SetBounds(56, 80, 113, 21);
    ComboBox2->SetItems(std::vector<std::string>{"4800", "38400"});
    ComboBox2->OnClick = [this](vcl::TObject* Sender) { ComboBox1Click(Sender); };

    Button1 = new vcl::TButton(this, this);
    Button1->SetBounds(72, 136, 81, 25);
    Button1->SetCaption("OK");
    Button1->OnClick = [this](vcl::TObject* Sender) { Button1Click(Sender); };
    SetActiveControl(Button1);
}

void TForm2::Button1Click(vcl::TObject*)
{
    SetModalResult(vcl::mrOk);
}

void TForm2::ComboBox1Click(vcl::TObject*)
{
}

void TForm2::ShowPropForm()
{
    if (!FComPort)
        return;

    vcl::TStringList Ports;
    std::vector<std::string> Devices;
    ListSerialPorts(Ports, Devices, FSources);
    ComboBox1->SetItems(Ports);
    for (int I = 0; I < Ports.Count(); ++I)
        ComboBox1->SetItemHint(I, Devices[static_cast<size_t>(I)]);

    // The current port is preselected by its number, so that OK without a
    // change keeps it; when it is not in the list nothing is selected.
    const int Current = FComPort->Port() + 1;
    ComboBox1->SetItemIndex(-1);
    for (int I = 0; I < Ports.Count(); ++I)
        if (EntryNumber(Ports[I]) == Current)
            ComboBox1->SetItemIndex(I);

    ComboBox2->SetItemIndex(0);  // "4800", whatever the port's rate

    if (ShowModal() != vcl::mrOk) {
        Close();
        return;
    }

    // No entry selected: the text is empty and StrToInt raises
    // "'' is not a valid integer value".
    const int Number = vcl::StrToInt(NumberText(ComboBox1->Text()));
    if (Number >= kFirstUnavailablePort) {
        vcl::MessageDlg("Port Not Available", vcl::mtInformation);
        return;
    }
    FComPort->SetPort(static_cast<TPortType>(Number - 1));
    const int RateIndex = ComboBox2->ItemIndex();
    if (RateIndex == 0 || RateIndex == 1) {
        const TBaudRate Rate = RateIndex == 0 ? br4800 : br38400;
        if (OnRateChosen)
            OnRateChosen(Rate);
        else
            FComPort->SetBaudRate(Rate);
    }
    Close();
}

}  // namespace serial
