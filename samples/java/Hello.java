import com.sun.jna.Library;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.nio.charset.StandardCharsets;

public class Hello {
    // MervakLogLib.dll of the JVM's architecture, found on jna.library.path
    // or the system's search path.
    public interface MervakLogLib extends Library {
        MervakLogLib INSTANCE = Native.load("MervakLogLib", MervakLogLib.class);

        void TraceLoggerWriteW(Pointer message, int logType);
    }

    public static final int EXCEPTION = 1, INFO = 3;

    // UTF-16LE and its two-byte NUL in native memory. Not WString: JNA passes
    // that as wchar_t, which is 32 bits off Windows.
    static void write(String message, int logType) {
        byte[] units = message.getBytes(StandardCharsets.UTF_16LE);
        Memory text = new Memory(units.length + 2);
        text.write(0, units, 0, units.length);
        text.setShort(units.length, (short) 0);
        MervakLogLib.INSTANCE.TraceLoggerWriteW(text, logType);
    }

    public static void main(String[] args) {
        write("Hello from Java", INFO);
        write("caf\u00e9 \ud83d\ude00", INFO);
        write("Something went wrong", EXCEPTION);
    }
}
