#include "app/ClockIcon.h"

#include <QPixmap>

namespace {

// 32 x 32, nine of sixteen colours: a clock face on a rounded blue tile with a link LED.
const char* const kClockIconXpm[] = {
    "32 32 9 1",
    "  c None",
    ". c #1F3A93",
    "+ c #2E5CC7",
    "o c #FFFFFF",
    "k c #000000",
    "g c #9AA4B5",
    "r c #D0201B",
    "e c #21B04B",
    "d c #5A6478",
    "   ..........................   ",
    " .............................. ",
    " .............................+ ",
    "............dddddddd.........+++",
    "..........dddoookooddd......++++",
    "........ddooooookooooodd...+++++",
    ".......ddogoooooooooogodd.++++++",
    "......ddoogoooooooooogoodd++++++",
    ".....ddoooooooooooooooooodd+++++",
    ".....dooooooooooooooooooood+++++",
    "....doggoooooooooooooookkgod++++",
    "....doooookkoooooooookkkkood++++",
    "...ddoooookkkooooookkkkkkoodd+++",
    "...dooooookkkkkoookkkkkoooood+++",
    "...dooooooookkkkkkkkkoooooood+++",
    "...doooooooookkrrkkoooooooood+++",
    "...dkkooooooookrrkooooooookkd+++",
    "...dooooooooooooroooooooooood+++",
    "...dooooooooooooroooooooooood+++",
    "...ddoooooooooooroooooooooodd+++",
    "....dooooooooooorooooooooood++++",
    "....doggooooooooroooooooggod++++",
    ".....dooooooooooroooooooood+++++",
    ".....ddoooooooooroooooooodd+++++",
    "......ddoogoooooroooogoodd++++++",
    ".......ddogoooooroooogodd+++++++",
    "......++ddooooookooooodd+++ee+++",
    ".....+++++dddoookooddd++++eeee++",
    "....++++++++dddddddd++++++eeee++",
    " ..++++++++++++++++++++++++ee++ ",
    " .+++++++++++++++++++++++++++++ ",
    "   ++++++++++++++++++++++++++   "
};

}  // namespace

QIcon ClockIcon()
{
    return QIcon(QPixmap(kClockIconXpm));
}
