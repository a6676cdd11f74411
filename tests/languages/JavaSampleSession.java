import com.sun.jna.Function;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;

// Runs samples/java/Hello.java's main in this JVM with a stand-in session
// open at level 0 (the session API of the library MERVAK_TEST_STANDIN
// names), then prints each event the session received: level, field, text.
public class JavaSampleSession {
    public static void main(String[] args) throws Exception {
        NativeLibrary standin = NativeLibrary.getInstance(System.getenv("MERVAK_TEST_STANDIN"));
        Pointer session = (Pointer) standin.getFunction("MervakStandinStartSession")
            .invoke(Pointer.class, new Object[] {"5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", (byte) 0, 0L, 0L});
        Hello.main(new String[0]);
        Pointer events = (Pointer) standin.getFunction("MervakStandinTakeEvents").invoke(Pointer.class, new Object[] {session});
        int count = standin.getFunction("MervakStandinEventCount").invokeInt(new Object[] {events});
        Function eventAt = standin.getFunction("MervakStandinEventAt");
        for (int index = 0; index < count; index++) {
            // MervakStandinEvent and MervakStandinField, as standin_sessions.h lays them out on x86-64.
            Pointer event = (Pointer) eventAt.invoke(Pointer.class, new Object[] {events, index});
            if (event.getPointer(0) != null) throw new AssertionError(event.getPointer(0).getString(0, "UTF-8"));
            Pointer field = event.getPointer(32);
            System.out.println(event.getInt(24) + " " + field.getPointer(0).getString(0, "UTF-8") + " "
                + field.getPointer(16).getString(0, "UTF-8"));
        }
        standin.getFunction("MervakStandinFreeEvents").invokeVoid(new Object[] {events});
        standin.getFunction("MervakStandinStopSession").invokeVoid(new Object[] {session});
    }
}
