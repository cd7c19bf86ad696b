// Prints the table of moves as README shows it.
#include <iostream>

#include "control/UpgradeMoves.h"

int main()
{
    std::cout << control::RenderMoveTable();
}
