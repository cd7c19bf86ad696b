// Program start: the application, the three windows in order, the loop.
#include "control/programmer.h"
#include "image/setupfrm.h"
#include "serial/SelFrm.h"
#include "vcl/Forms.h"

int main(int argc, char** argv)
{
    // The tool takes no command line; argc and argv only reach the toolkit.
    vcl::TApplication App(argc, argv);
    App.Initialize();
    App.SetTitle("Ortelan");
    App.CreateForm(control::Form1);
    App.CreateForm(serial::Form2);
    serial::Form2->SetComPort(control::Form1->ComPort1);
    control::Form1->SetPortDialog(serial::Form2);
    App.CreateForm(image::Form3);
    image::Form3->SetImage(&control::Form1->Image());
    App.Run();
    return 0;
}
