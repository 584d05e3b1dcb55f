-- Wireshark dissector for the mail center's packets: DDP type 0xA8, between TLKWATCH and the
-- mail center's server (urezad serve, or the server inside rizor). Load it with
--   tshark -X lua_script:apps/wireshark/mail_center.lua -r capture.pcap
-- or copy it into Wireshark's personal plugins folder. Every number is big-endian.
--
-- Each body begins with type, session, peer_session (the protocol version in MC_OPEN) and,
-- from type 5 on and in MC_OPEN and the probes, a 32-bit sequence. In an MC_REQUEST the word
-- at 14 is the request code going to the server and the status coming back; an answer carries
-- the sequence after its request's, so it is decoded as the answer to that request.

local mc = Proto("mc", "Mail Center")

local TYPES = {
    [0] = "MC_OPEN", [1] = "MC_OPEN_REPLY", [2] = "MC_PROBE", [3] = "MC_PROBE_REPLY",
    [4] = "MC_RESET", [5] = "MC_REQUEST", [6] = "MC_ACK", [7] = "MC_NEXT",
    [8] = "MC_NEXT_REPLY", [9] = "MC_FETCH", [10] = "MC_TEXT",
}
local REQUESTS = {
    [1] = "REQ_BEGIN", [12] = "REQ_GET_MAIL", [13] = "REQ_QUERY_IDS", [14] = "REQ_GET_NOTICE",
}
local STATUSES = {
    [0] = "ok", [2] = "incompatible version", [3] = "no such mailbox",
    [4] = "mailbox damaged", [5] = "no such mail", [6] = "unknown request",
}

local f = {
    type = ProtoField.uint16("mc.type", "Type", base.DEC, TYPES),
    session = ProtoField.uint16("mc.session", "Session", base.HEX),
    peer_session = ProtoField.uint16("mc.peer_session", "Peer session", base.HEX),
    version = ProtoField.uint16("mc.version", "Protocol version", base.DEC),
    sequence = ProtoField.uint32("mc.sequence", "Sequence", base.DEC),
    uptime = ProtoField.uint32("mc.uptime", "Uptime value", base.DEC),
    probe = ProtoField.uint32("mc.probe", "Probe value", base.DEC),
    open_status = ProtoField.uint16("mc.open_status", "Open status", base.DEC, STATUSES),
    request = ProtoField.uint16("mc.request", "Request", base.DEC, REQUESTS),
    answers = ProtoField.uint16("mc.answers", "Answer to", base.DEC, REQUESTS),
    status = ProtoField.int16("mc.status", "Status", base.DEC, STATUSES),
    mailbox_id = ProtoField.uint32("mc.mailbox_id", "Mailbox id", base.HEX),
    tag = ProtoField.string("mc.tag", "Tag"),
    fetch_word = ProtoField.int32("mc.fetch_word", "Fetch word", base.DEC),
    mail_id = ProtoField.uint32("mc.mail_id", "Mail id", base.DEC),
    newest_mail_id = ProtoField.uint32("mc.newest_mail_id", "Newest mail id", base.DEC),
    newest_notice_id = ProtoField.uint32("mc.newest_notice_id", "Newest notice id", base.DEC),
    notice = ProtoField.string("mc.notice", "Notice text"),
    sender = ProtoField.string("mc.sender", "Mail sender"),
    word = ProtoField.uint16("mc.word", "Word", base.DEC),
}
mc.fields = {
    f.type, f.session, f.peer_session, f.version, f.sequence, f.uptime, f.probe,
    f.open_status, f.request, f.answers, f.status, f.mailbox_id, f.tag, f.fetch_word,
    f.mail_id, f.newest_mail_id, f.newest_notice_id, f.notice, f.sender, f.word,
}

-- The request code of each request seen, by the client's session word and sequence, and the
-- frame it was seen in: the answer comes with the session words swapped.
local requests = {}

function mc.init()
    requests = {}
end

-- A length byte and its characters, as far as the body holds them.
local function counted(tree, field, buffer, offset)
    if buffer:len() <= offset then
        return
    end
    local length = math.min(buffer(offset, 1):uint(), buffer:len() - offset - 1)
    tree:add(field, buffer(offset, length + 1), buffer(offset + 1, length):string())
end

local function request_fields(tree, buffer, code)
    local length = buffer:len()
    if code == 13 and length >= 26 then
        tree:add(f.mailbox_id, buffer(18, 4))
        tree:add(f.tag, buffer(22, 4))
    elseif code == 12 and length >= 34 then
        tree:add(f.tag, buffer(18, 4))
        tree:add(f.fetch_word, buffer(22, 4))
        tree:add(f.mailbox_id, buffer(26, 4))
        tree:add(f.mail_id, buffer(30, 4))
    end
end

local function answer_fields(tree, buffer, code)
    if code == 13 and buffer:len() >= 38 then
        tree:add(f.newest_mail_id, buffer(30, 4))
        tree:add(f.newest_notice_id, buffer(34, 4))
    end
end

local function dissect_request(tree, buffer, pinfo, session, peer, sequence)
    if buffer:len() < 16 then
        return ""
    end
    local word = buffer(14, 2):uint()
    -- The server answers with the sequence after its request's.
    local asked = requests[peer .. ":" .. ((sequence - 1) % 4294967296)]
    if asked ~= nil and asked.frame ~= pinfo.number then
        tree:add(f.answers, buffer(14, 2), asked.code)
        tree:add(f.status, buffer(14, 2))
        answer_fields(tree, buffer, asked.code)
        return " answer to " .. (REQUESTS[asked.code] or asked.code) .. ", status " .. word
    end
    if REQUESTS[word] ~= nil then
        requests[session .. ":" .. sequence] = { code = word, frame = pinfo.number }
        tree:add(f.request, buffer(14, 2))
        request_fields(tree, buffer, word)
        return " " .. REQUESTS[word]
    end
    tree:add(f.status, buffer(14, 2))
    return " answer, status " .. word
end

function mc.dissector(buffer, pinfo, root)
    if buffer:len() < 2 then
        return 0
    end
    pinfo.cols.protocol = "MC"
    local tree = root:add(mc, buffer(), "Mail Center")
    -- Receivers read the type from its low byte alone.
    local type = buffer(1, 1):uint()
    tree:add(f.type, buffer(0, 2), type)
    local info = TYPES[type] or ("type " .. type)
    if buffer:len() < 6 then
        pinfo.cols.info = info
        return buffer:len()
    end
    local session = buffer(2, 2):uint()
    local peer = buffer(4, 2):uint()
    tree:add(f.session, buffer(2, 2))
    if type == 0 then
        tree:add(f.version, buffer(4, 2))
    else
        tree:add(f.peer_session, buffer(4, 2))
    end
    local sequence = nil
    if buffer:len() >= 10 and type ~= 4 then
        sequence = buffer(6, 4):uint()
        if type == 0 then
            tree:add(f.uptime, buffer(6, 4))
        elseif type == 2 or type == 3 then
            tree:add(f.probe, buffer(6, 4))
        else
            tree:add(f.sequence, buffer(6, 4))
            info = info .. " seq " .. sequence
        end
    end
    if type == 1 and buffer:len() >= 12 then
        tree:add(f.open_status, buffer(10, 2))
        info = info .. ", status " .. buffer(10, 2):uint()
    elseif type == 5 and sequence ~= nil then
        info = info .. dissect_request(tree, buffer, pinfo, session, peer, sequence)
    elseif type == 9 and buffer:len() >= 14 then
        tree:add(f.word, buffer(10, 2))
        tree:add(f.word, buffer(12, 2))
    elseif type == 10 then
        counted(tree, f.notice, buffer, 14)
        counted(tree, f.sender, buffer, 40)
    end
    pinfo.cols.info = info
    return buffer:len()
end

DissectorTable.get("ddp.type"):add(0xA8, mc)
