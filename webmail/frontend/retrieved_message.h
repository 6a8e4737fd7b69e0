#pragma once
// A whole message fetched with RETR into a private temporary file and seen
// through a map of it, so that a large message is walked without a copy in
// memory: the message page and the attachment download read it this way.

#include "toolkit/files.h"
#include "webmail/mail/part_headers.h"

namespace wrenly {

class Pop3Client;

struct RetrievedMessage {
    FileMap map;
    TextSpan text;  // the message, without the server's status line
};

// RETR message into a file created here and nowhere else, its name gone
// when this returns; the client stays logged in. False (nothing mapped)
// when there is no temporary directory, the file cannot be made or the
// message did not arrive whole.
bool retrieve_message(Pop3Client& client, int message, RetrievedMessage* retrieved);

// Ends the map.
void release_message(RetrievedMessage* retrieved);

// For MimeReadProgress: gives back the pages of the map (a FileMap) before
// position.
void give_back_pages_read(void* map, const char* position);

}  // namespace wrenly
