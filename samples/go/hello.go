// Writes through MervakLogLib.dll, loaded at run time: the DLL beside the
// program, or on the search path.
package main

import (
	"fmt"
	"os"
	"syscall"
	"unsafe"
)

var (
	mervak            = syscall.NewLazyDLL("MervakLogLib.dll")
	traceLoggerWriteW = mervak.NewProc("TraceLoggerWriteW")
)

const (
	logTypeException = 1
	logTypeInfo      = 3
)

// write passes the message as UTF-16 ending in a NUL; a string that holds a
// NUL has no such form, and is refused.
func write(message string, logType int32) error {
	text, err := syscall.UTF16PtrFromString(message)
	if err != nil {
		return err
	}
	traceLoggerWriteW.Call(uintptr(unsafe.Pointer(text)), uintptr(logType))
	return nil
}

func main() {
	if err := mervak.Load(); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	write("Hello from Go", logTypeInfo)
	write("Something went wrong", logTypeException)
	fmt.Println("Logged to provider Mervak {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}.")
}
