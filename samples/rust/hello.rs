// MervakLogLib.dll through its import library (MervakLogLib.lib on the
// linker's search path).
#[link(name = "MervakLogLib")]
extern "C" {
    fn TraceLoggerWriteW(message: *const u16, log_type: i32);
}

const INFO: i32 = 3;
const EXCEPTION: i32 = 1;

// UTF-16 ending in a NUL, which the DLL reads during the call only.
fn write(message: &str, log_type: i32) {
    let units: Vec<u16> = message.encode_utf16().chain(std::iter::once(0)).collect();
    unsafe { TraceLoggerWriteW(units.as_ptr(), log_type) }
}

fn main() {
    write("Hello from Rust", INFO);
    write("caf\u{e9} \u{1F600}", INFO);
    write("Something went wrong", EXCEPTION);
}
