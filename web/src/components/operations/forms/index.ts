// Every operation form, registered once. Screens import the forms from here; the forms themselves
// import only `./registry`. Add a new group of forms below with one line.
import { recordForms } from "./records";
import { summaryForms } from "./summary";
import { pivotForms } from "../pivot";
import { twoTableForms } from "../twoTable";
import { sampleForms } from "../sample";
import { outOfHoursForms } from "../outOfHours";
import { registerForms } from "./registry";

export * from "./registry";

registerForms(recordForms);
registerForms(summaryForms);
registerForms(pivotForms);
registerForms(twoTableForms);
registerForms(sampleForms);
registerForms(outOfHoursForms);
