// TForm2, the "Com Port Selection" dialog: picks the port number and the baud
// rate of the program's serial port, which must be closed while it is shown.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "vcl/Forms.h"
#include "vcl/StringList.h"

namespace vcl {
class TButton;
class TComboBox;
}  // namespace vcl

namespace serial {

class TComPort;
enum TBaudRate : uint8_t;

// Replaces List's contents with the machine's serial ports, each "COM" and
// its number, a single digit widened to two (COM3 -> COM03), sorted
// case-insensitively. Nothing is raised: an unreadable register adds nothing.
void ListSerialPorts(vcl::TStringList& List);
// The same from the given sources; Devices[i] is then the device behind
// List[i].
void ListSerialPorts(vcl::TStringList& List, std::vector<std::string>& Devices,
                     const platform::TPortListSources& Sources = {});

class TForm2 : public vcl::TForm {
public:
    explicit TForm2(vcl::TComponent* AOwner);

    vcl::TComboBox* ComboBox1;  // the port list
    vcl::TComboBox* ComboBox2;  // "4800", "38400"
    vcl::TButton* Button1;      // "OK"

    // The port that ShowPropForm works on; not owned.
    void SetComPort(TComPort* Port) { FComPort = Port; }
    TComPort* ComPort() const { return FComPort; }
    // Where the port list is read from (the live system by default); tests
    // point it at a register and device tree of their own.
    void SetPortListSources(const platform::TPortListSources& Sources) { FSources = Sources; }

    // Where the chosen rate goes instead of the port (the window hands it
    // to its port shell, the one that sets the port's rate); empty: the
    // port's BaudRate.
    std::function<void(TBaudRate)> OnRateChosen;

    // Fills the lists, shows the dialog modally and, when it ends with OK,
    // stores the chosen Port and BaudRate (they take effect at the next
    // Open). Raises EConvertError when OK is pressed with no port selected;
    // a port number of 10 or more is refused with "Port Not Available".
    void ShowPropForm();

    void Button1Click(vcl::TObject* Sender);
    void ComboBox1Click(vcl::TObject* Sender);

private:
    TComPort* FComPort = nullptr;
    platform::TPortListSources FSources;
};

// The dialog created at program start.
extern TForm2* Form2;

}  // namespace serial
