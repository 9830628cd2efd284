/*
 * Builds the message in three pieces, the reason worded by strerror, and returns 1 whether or not
 * it gets out.
 */
#include "write_error.h"

#include <cstring>

#include "message_pieces.h"

namespace khayyam {

int report_write_error(output_writer write_errors, int reason)
{
    message_pieces message{write_errors};
    add_text(message, "khayyam-pascal: write error: ");
    add_text(message, std::strerror(reason));
    add_text(message, "\n");
    write_rest(message);
    return 1;
}

}  // namespace khayyam
